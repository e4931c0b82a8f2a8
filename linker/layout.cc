// The output layout: output sections, segments, addresses and offsets, and
// the writing of the output.
#include "layout.h"

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "compressed.h"
#include "descriptors.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "ehframe.h"
#include "mapfile.h"
#include "merge.h"
#include "object.h"
#include "options.h"
#include "outfile.h"
#include "parameters.h"
#include "plugin.h"
#include "reloc.h"
#include "script.h"
#include "support/digest.h"
#include "symbols.h"
#include "support/filenames.h"
#include "versions.h"
#include "target.h"
#include "task.h"
#include "threads.h"

namespace vantor {

namespace {

// Maps input sections to output sections, groups those into segments, assigns addresses and file
// offsets, and writes the result. Sections are created while input is placed. finalize_layout then
// sorts inputs, attaches sections to segments, runs the layout passes, builds the symbol and name
// tables and returns the file size. begin_output opens a file of that size, the write methods fill
// it, write_postprocessing_sections follows once sections are relocated, and finish_output adds
// the build ID and closes it. section_list_, segment_list_ and unattached_ are shared throughout,
// and sections_attached_ switches new sections from being collected to being attached at once.
struct Name_row {
  std::string_view prefix;
  // When set, the whole input name has to equal `prefix`; otherwise a name that begins with it
  // matches. `.data.rel.ro` needs a row of both kinds, since its prefix row ends in a dot and
  // misses the bare name.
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
  // Without the length test the loop would read past the end of a short name. An empty prefix
  // matches any name.
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (s[i] != prefix[i]) return false;
  return true;
}

// Returns the first matching row or null, so a longer prefix has to stand before a shorter one
// that also fits. `.data.rel.ro.local.x` begins with `.data.`, `.data.rel.ro.` and
// `.data.rel.ro.local.`; the last stands first in the table and gives `.data.rel.ro.local`. A
// prefix needs at least two characters, as its second is read without a test.
const Name_row* name_from_table(const Name_row* rows, size_t count, std::string_view name) {
  // Every prefix starts with a dot: the second character rules out most
  // rows before their text is compared.
  char second = name.size() > 1 ? name[1] : '\0';
  for (size_t i = 0; i < count; ++i) {
    const Name_row& row = rows[i];
    if (row.prefix[1] != second) continue;
    if (row.exact ? name == row.prefix : starts_with(name, row.prefix)) return &row;
  }
  return nullptr;
}


// The special text prefixes, in sorting order; -1 for none.
int text_section_prefix_index(std::string_view name) {
  // The index doubles as a sort rank in sort_input_sections: `.text.unlikely.f` gives 0 and
  // `.text.hot.f` gives 3, while code without these prefixes is ranked 4 there. Changing the order
  // of this array changes the order of code in the output.
  static const char* const prefixes[] = {".text.unlikely", ".text.exit", ".text.startup",
                                         ".text.hot"};
  for (int i = 0; i < 4; ++i)
    if (starts_with(name, prefixes[i])) return i;
  return -1;
}

// crtbegin.o, crtbeginS.o and the like, for the stem "crtbegin".
bool object_is_crt_file(const Relobj* object, const char* stem) {
  // Data made by the linker has no object and so belongs to no crt file.
  if (object == nullptr) return false;
  std::string base = lbasename(object->name().c_str());
  size_t n = strlen(stem);
  // One character may stand between the stem and `.o`. With the 8 characters of `crtbegin`,
  // `crtbegin.o` has 10 and `crtbeginS.o` has 11, so both pass, while `crtbeginTS.o` has 12 and
  // does not.
  return starts_with(base, stem) && (base.size() == n + 2 || base.size() == n + 3) &&
         base.compare(base.size() - 2, 2, ".o") == 0;
}

// Gives the class that places an allocated section among its neighbours, from its type first, then
// its flags, and for code its name. is_relro() is read here, so a caller has to settle relro
// before asking. `relro_local` matters just for relro sections, whose class it splits in two.
Section_order_class default_section_order(const Output_section* os, bool relro_local) {
  uint64_t flags = os->flags();
  bool ro = (flags & elf::SHF_WRITE) == 0;
  bool relro = os->is_relro();
  auto writable = [&]() { return relro ? (relro_local ? SO_RELRO_LOCAL : SO_RELRO) : SO_DATA; };
  switch (os->type()) {
    case elf::SHT_NOTE: return ro ? SO_NOTE_RO : SO_NOTE_RW;
    case elf::SHT_NOBITS:
      // TLS is tested before relro, so zero-filled thread data keeps its own class even when the
      // section is marked relro.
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
  // TLS holds whether the section is writable or not, so it is tested first. After it, read-only
  // without execute is read-only data and read-only with execute is code; a section both writable
  // and executable falls through to the data classes.
  if (flags & elf::SHF_TLS) return SO_TLS_DATA;
  if (ro && (flags & elf::SHF_EXECINSTR) == 0) return SO_RODATA;
  if (ro) {
    if (os->name() == ".init") return SO_INIT;
    if (os->name() == ".fini") return SO_FINI;
    // Without the option the name table sends inputs with these prefixes to `.text`, so the
    // separate classes have a use just when it is on.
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

uint64_t page_size() {
  // An option value of 0 means that none was given and selects the target's default. The result is
  // used as a divisor, so that default has to be nonzero.
  uint64_t v = parameters->options().max_page_size();
  return v != 0 ? v : parameters->target().default_max_page_size();
}

// Rounds up by division, so `a` need not be a power of two; 0 and 1 leave the value alone, which
// also avoids a division by zero. align_up(13, 8) is 20 / 8 * 8 = 16.
uint64_t align_up(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

// Drops the flags that tell how one input section is stored or grouped, as they do not hold for an
// output section gathered from many. The same mask is used when a section is chosen and when later
// inputs add their flags, so the two agree. Link order stays in relocatable output, where the next
// link can act on it.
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
  // The special table is tried first, as its rows are narrower. `.text.hot` and `.text.hot.f` keep
  // `.text.hot`, while `.text.hotplug` matches neither row, goes on to the `.text.` row of the
  // same table and gives `.text`.
  if (options.keep_text_section_prefix() && name.substr(0, 5) == ".text")
    row = name_from_table(text_prefix_names, std::size(text_prefix_names), name);
  if (row == nullptr) row = name_from_table(default_names, std::size(default_names), name);
  // The view returned here points at a constant of the table, but further down it can be `name`
  // itself, so the caller has to keep `name` alive while it uses the answer.
  if (row != nullptr) return row->output;
  // Constructor tables: the arrays run them, except the crtbegin and crtend
  // tables around them that the old scheme needs.
  bool init = options.ctors_in_init_array();
  // A numbered table loses its suffix whatever object it comes from: `.ctors.00100` goes to
  // `.init_array` with the option on and to `.ctors` with it off. The bare names below are the
  // ones checked against the crt files.
  if (name.substr(0, 7) == ".ctors.") return init ? ".init_array" : ".ctors";
  if (name.substr(0, 7) == ".dtors.") return init ? ".fini_array" : ".dtors";
  if (init && (name == ".ctors" || name == ".dtors")) {
    bool crt = object_is_crt_file(object, "crtbegin") || object_is_crt_file(object, "crtend");
    if (!crt) return name == ".ctors" ? ".init_array" : ".fini_array";
  }
  // A name with no rule is its own output name, which is how a plain `.text` or a user's `my_set`
  // gets its section.
  return name;
}

// The key of an output section in the layout's table: the name, then the
// type and the flags as raw bytes.  Built in a buffer of the thread, so a
// lookup allocates nothing.
const std::string& output_section_key(std::string_view name, uint32_t type, uint64_t flags) {
  // The caller receives a reference to this one buffer, and the next call on the same thread
  // overwrites it. A key has to be used in a lookup, or copied by the map, before another is
  // built.
  thread_local std::string key;
  key.assign(name);
  // The zero byte ends the name, so the bytes of the type cannot be taken for more of it and make
  // two different keys equal.
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(&type), sizeof type);
  key.append(reinterpret_cast<const char*>(&flags), sizeof flags);
  return key;
}

}  // namespace

// Copies the view into a string, so the answer no longer depends on `name` staying alive.
std::string default_output_section_name(const Relobj* object, const char* name) {
  return std::string(default_output_name_view(object, name));
}

// Read permission is given to any section, and write and execute follow its flags: writable data
// gives PF_R | PF_W. attach_allocated_section_to_segment compares these bits with those of the
// segments it already has.
uint32_t segment_flags_for_section(uint64_t flags) {
  uint32_t f = elf::PF_R;
  if (flags & elf::SHF_WRITE) f |= elf::PF_W;
  if (flags & elf::SHF_EXECINSTR) f |= elf::PF_X;
  return f;
}

// ---------------------------------------------------------------- symbols

namespace {

// The casts are unchecked: the object has to be a file object of the target's own word size and
// byte order, since the vector belongs to the sized class.
const std::vector<Global_symbol*>& globals_of(Relobj* object) {
  const Target& t = parameters->target();
  if (t.get_size() == 32)
    return t.is_big_endian() ? static_cast<Sized_relobj_file<32, true>*>(object)->global_symbols()
                             : static_cast<Sized_relobj_file<32, false>*>(object)->global_symbols();
  return t.is_big_endian() ? static_cast<Sized_relobj_file<64, true>*>(object)->global_symbols()
                           : static_cast<Sized_relobj_file<64, false>*>(object)->global_symbols();
}

}  // namespace

// The value lives in the class sized for the target, so the cast follows the target's word size. A
// symbol of the other size would be read through the wrong type.
uint64_t symbol_output_value(const Global_symbol* symbol) {
  if (parameters->target().get_size() == 32)
    return static_cast<const Sized_global_symbol<32>*>(symbol)->value();
  return static_cast<const Sized_global_symbol<64>*>(symbol)->value();
}

uint64_t symbol_output_size(const Global_symbol* symbol) {
  if (parameters->target().get_size() == 32)
    return static_cast<const Sized_global_symbol<32>*>(symbol)->symsize();
  return static_cast<const Sized_global_symbol<64>*>(symbol)->symsize();
}

std::vector<std::pair<const Global_symbol*, uint64_t>> defined_symbols_in(Relobj* object,
                                                                           unsigned shndx) {
  std::vector<std::pair<const Global_symbol*, uint64_t>> out;
  for (const Global_symbol* s : globals_of(object)) {
    // An object's list also holds symbols that were resolved to a definition elsewhere. The tests
    // on origin and owner leave those out, and null slots are passed over.
    if (s == nullptr || s->origin() != ORIGIN_OBJECT || s->object() != object) continue;
    bool ordinary;
    // `ordinary` is filled in by the call on its left, so it may be read just after it. A special
    // index could equal a real section number, which is why the number alone is not enough; 0 is
    // the undefined section.
    if (s->shndx(&ordinary) != shndx || !ordinary || shndx == 0) continue;
    out.emplace_back(s, symbol_output_value(s));
  }
  return out;
}

// ---------------------------------------------------------------- layout

Output_layout::Output_layout(Script_settings* settings) : script_settings_(settings) {
  // The options are read just when they are valid, so a layout can also be built without them.
  if (parameters->options_valid() && parameters->options().section_ordering_file() != nullptr)
    load_section_ordering_file(parameters->options().section_ordering_file());
}

void Output_layout::load_section_ordering_file(const char* file) {
  std::ifstream in(file);
  if (!in) link_fatal(_("unable to open --section-ordering-file file %s: %s"), file, strerror(errno));
  std::string line;
  unsigned index = 0;
  while (std::getline(in, line)) {
    // A file with CRLF line ends leaves the carriage return on the line, and the name would then
    // match no section.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    // Numbers start at 1 because find_section_order_index returns 0 for a name without an order.
    // Comment lines use up no number. A name listed twice keeps the number of its last line, since
    // the assignment overwrites the first.
    section_order_[line] = ++index;
    // A pattern is listed apart, in file order, and also stays in the map, where its number is
    // looked up once it matches.
    if (line.find_first_of("?*[") != std::string::npos) section_order_globs_.push_back(line);
  }
  // This turns off the reordering of code by prefix in place_input_section, and it makes
  // sort_input_sections look at sections that need no other sorting.
  section_ordering_specified_ = true;
}

unsigned Output_layout::find_section_order_index(const std::string& name) const {
  auto p = section_order_.find(name);
  if (p != section_order_.end()) return p->second;
  for (const std::string& glob : section_order_globs_) {
    if (fnmatch(glob.c_str(), name.c_str(), FNM_NOESCAPE) != 0) continue;
    auto q = section_order_.find(glob);
    // Patterns are put in the map on the same pass that lists them, so a miss here means that the
    // two containers have come apart.
    if (q == section_order_.end())
      report_internal_error(__FILE__, __LINE__, "find_section_order_index");
    return q->second;
  }
  return 0;
}
Output_layout::~Output_layout() = default;

// ---------------------------------------------------------------- sections

Output_section* Output_layout::create_output_section(const std::string& name, uint32_t type,
                                                     uint64_t flags, Section_order_class order,
                                                     bool is_relro) {
  // Constructor arrays can arrive as plain data, and here the start of the name decides their
  // type; `.init_array.5` counts too. The corrected type is needed below for relro and the order
  // class, and later in sort_input_sections, which picks its rule by type.
  if ((flags & elf::SHF_ALLOC) != 0 && type == elf::SHT_PROGBITS) {
    if (name.compare(0, 11, ".init_array") == 0) type = elf::SHT_INIT_ARRAY;
    else if (name.compare(0, 14, ".preinit_array") == 0) type = elf::SHT_PREINIT_ARRAY;
    else if (name.compare(0, 11, ".fini_array") == 0) type = elf::SHT_FINI_ARRAY;
  }
  // `form` is filled in by compresses_output_section and read just in the branch where that call
  // said yes. Zero-filled sections are left out, having no bytes to compress.
  Compression_form form;
  if (parameters->options_valid() && type != elf::SHT_NOBITS &&
      compresses_output_section(parameters->options().compress_debug_sections(), name.c_str(),
                                flags, &form))
    owned_sections_.push_back(
        std::make_unique<Output_compressed_section>(name.c_str(), type, flags, form));
  else
    owned_sections_.push_back(std::unique_ptr<Output_section>(
        parameters->target_valid()
            ? parameters->target().new_output_section(name.c_str(), type, flags)
            : new Output_section(name.c_str(), type, flags)));
  // owned_sections_ keeps the object alive for as long as the layout lives; the other lists, the
  // segments and the callers hold plain pointers to it.
  Output_section* os = owned_sections_.back().get();
  bool relro_local = false;
  if ((flags & (elf::SHF_ALLOC | elf::SHF_WRITE)) == (elf::SHF_ALLOC | elf::SHF_WRITE)) {
    bool array = type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY ||
                 type == elf::SHT_PREINIT_ARRAY;
    bool named = type == elf::SHT_PROGBITS &&
                 (name == ".data.rel.ro" || name == ".data.rel.ro.local" || name == ".ctors" ||
                  name == ".dtors" || name == ".jcr");
    relro_local = name == ".data.rel.ro.local";
    // A caller can ask for relro whatever the options say. Otherwise the option has to be on, and
    // the section has to be a constructor array, one of the named tables or initialized thread
    // data.
    if (is_relro || (parameters->options().relro() &&
                     (array || named ||
                      (type == elf::SHT_PROGBITS && (flags & elf::SHF_TLS) != 0))))
      os->set_is_relro();
  }
  // This has to follow the relro decision, because default_section_order reads it. SO_UNSET asks
  // for the default class; another value is taken as given.
  if ((flags & elf::SHF_ALLOC) != 0)
    os->set_order(order == SO_UNSET ? default_section_order(os, relro_local) : order);
  uint64_t start;
  if ((flags & elf::SHF_ALLOC) != 0 && parameters->options().lookup_section_start(name, &start))
    os->set_start_address(start);
  section_list_.push_back(os);
  if (strcmp(parameters->options().sort_section(), "name") == 0) must_sort_.insert(os);
  // Until finalize_layout has attached the sections, listing a new one is enough. Afterwards
  // nothing would pick it up, so it goes to its segment or to unattached_ right here. `.symtab`,
  // `.strtab` and `.shstrtab` come this way, and their order of creation becomes their order in
  // the file.
  if (sections_attached_) {
    if ((flags & elf::SHF_ALLOC) != 0 && !parameters->options().relocatable())
      attach_allocated_section_to_segment(os);
    else
      unattached_.push_back(os);
  }
  return os;
}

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
  // The key alone loses these bits; the section is still created with the real flags, and later
  // inputs add theirs in place_input_section. A read-only `.foo` and a writable `.foo` so meet in
  // one section, which ends up writable.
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
  // The top 6 bits of the product pick one of 64 places, hence the shift by 58 and the assertion
  // on the size. Another table size needs another shift.
  Recent_output_section& r = recent_sections_[(h * 0x9e3779b97f4a7c15ull) >> 58];
  // Type, flags and name are compared in full, so two names that fall on the same place are not
  // confused; the newer answer just replaces the older one.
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
  // No section has this exact key. Plain data without flags may still join a section of the same
  // name that has some, and flagged data may join one made without; thread-local sections stay out
  // both ways. A `.foo` with no flags and a `.foo` with SHF_ALLOC share one section whichever
  // comes first.
  if (key_type == elf::SHT_PROGBITS) {
    if (key_flags == 0) {
      Output_section* same = output_section_by_name(std::string(name));
      if (same != nullptr && (same->type() == elf::SHT_PROGBITS || same->type() == elf::SHT_INIT_ARRAY ||
                              same->type() == elf::SHT_FINI_ARRAY ||
                              same->type() == elf::SHT_PREINIT_ARRAY) &&
          (same->flags() & elf::SHF_TLS) == 0)
        os = same;
    } else if ((key_flags & elf::SHF_TLS) == 0) {
      auto q = by_key_.find(output_section_key(name, key_type, 0));
      if (q != by_key_.end()) os = q->second;
    }
  }
  if (os == nullptr) os = create_output_section(std::string(name), type, flags, order, is_relro);
  // The key is recorded even when it led to an existing section. Several keys can therefore stand
  // for one section, and the next lookup with this key succeeds at once.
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
                                                         bool is_relro) {
  // Once sections are attached to segments, the inputs have been sorted and their local symbols
  // counted, and an input section arriving later would miss both. Sections made by the linker may
  // still come, with `is_input_section` false.
  if (is_input_section && sections_attached_ && !parameters->options().relocatable())
    report_internal_error(__FILE__, __LINE__, "choose_output_section");
  flags = output_section_flags(flags);
  // `out` may view this string, so it has to live until the section is found. `.zdebug_info`
  // becomes `.debug_info`: a dot, then the name from its third character on.
  std::string zdebug;
  std::string_view out = name;
  if (name.size() > 1 && name[1] == 'z' && name.starts_with(".zdebug")) {
    zdebug = std::string(".") + std::string(name.substr(2));
    out = zdebug;
  }
  if (is_input_section && !parameters->options().relocatable()) {
    // The target may name the output section itself, unless a SECTIONS
    // clause does.
    const char* renamed = nullptr;
    // Goes in as the length of the input name and is read back as the length of the target's
    // answer, which therefore need not run to the end of its C string.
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

// The way in for data the linker makes itself; the name is used as given, without the renaming
// that input sections go through. `data` should have an owner already, as add_owned_data gives it
// in make_stack_segment.
Output_section* Output_layout::place_output_section_data(const char* name, uint32_t type,
                                                         uint64_t flags, Output_section_data* data,
                                                         Section_order_class order,
                                                         bool is_relro) {
  Output_section* os = choose_output_section(nullptr, name, type, flags, false, order, is_relro);
  if (os != nullptr) os->add_output_section_data(data);
  return os;
}

// A linear search that returns the first section of that name in order of creation. Several
// sections can share a name, group members in -r for one, so this cannot find one by its flags.
Output_section* Output_layout::output_section_by_name(const std::string& name) const {
  for (Output_section* os : section_list_)
    if (os->name() == name) return os;
  return nullptr;
}

void Output_layout::define_standard_symbols(Global_symbol_table* symtab) const {
  // Just sections can be looked up through this table, as the segment lookup is null. Symbols that
  // depend on segments are placed by relaxation_loop_body, which passes the opposite pair once the
  // segments are sorted.
  Global_symbol_table::Builtin_lookups lookups{
      [](void* layout, const char* name) -> Output_data* {
        return static_cast<Output_layout*>(layout)->output_section_by_name(name);
      },
      nullptr, const_cast<Output_layout*>(this),
      script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause()};
  symtab->define_builtin_symbols(lookups);
  define_start_stop_symbols(symtab);
}

void Output_layout::define_start_stop_symbols(Global_symbol_table* symtab) const {
  static const char identifier[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
  for (Output_section* os : section_list_) {
    const std::string& name = os->name();
    // A name of letters, digits and underscores can form part of a C identifier. `.text` is passed
    // over for its dot, while `my_set` gets `__start_my_set` and `__stop_my_set`, with `stop`
    // telling the end of the section from its start.
    if (name.empty() || name.find_first_not_of(identifier) != std::string::npos) continue;
    for (bool stop : {false, true}) {
      std::string symbol = (stop ? "__stop_" : "__start_") + name;
      symtab->define_in_output_data(symbol.c_str(), nullptr, DEFINED_PREDEFINED, os, 0, 0,
                                    elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, stop,
                                    true);
    }
  }
}

// The bits in `set` must all be present and those in `clear` all absent, so 0 for both accepts the
// first segment of the type. The first match depends on the current order of segment_list_ and can
// change when the list is sorted.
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

}  // namespace

// Whether a SHT_PROGBITS input section is dropped by the strip options (the
// debug-link section whatever they say).  Allocated sections are kept.
bool Output_layout::is_stripped_progbits(const char* name, uint64_t flags) {
  const General_options& options = parameters->options();
  // The names dropped below begin with a dot, so others are kept at once. An empty name ends here
  // too, before its second character is read.
  if (name[0] != '.') return false;
  if (name[1] == 'z' && strcmp(name, ".zov_debuglink") == 0) return true;
  if ((flags & elf::SHF_ALLOC) != 0) return false;
  std::string_view n = name;
  if (options.strip_debug())
    for (std::string_view prefix : stripped_debug_prefixes)
      if (n.starts_with(prefix)) return true;
  // STAND-IN: the rules of --strip-debug-non-line, --strip-debug-drelm and
  // --drelm-index come with the reduced debug sections and the debugger
  // index.
  return name[1] == 'z' && options.strip_lto_sections() && !options.relocatable() &&
         n.starts_with(".zov.lto_");
}

// Finds the output section for one input section, adds the input to it and reports its offset;
// null means that the input is left out. The filters come first, so a dropped input creates no
// output section, and the input's flags are merged before it is added.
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
    // In a final link these direct the linker and are not copied by this method. When
    // --emit-relocs asks for relocations, layout_reloc makes their sections.
    case elf::SHT_REL:
    case elf::SHT_RELA:
    case elf::SHT_GROUP:
      if (!relocatable) return nullptr;
      break;
    // These tables describe the input file itself and would be wrong for the output, so they are
    // dropped in -r as well.
    case elf::SHT_NULL:
    case elf::SHT_SYMTAB:
    case elf::SHT_HASH:
    case elf::SHT_DYNAMIC:
    case elf::SHT_DYNSYM:
    case elf::SHT_SYMTAB_SHNDX:
      return nullptr;
    // The name has to decide, because the type says too little: `.stabstr` is a string table too
    // and is kept, for link_stabs_sections to pair with `.stab`.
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
  // In -r each member of a group keeps an output section of its own.
  std::string_view n = name;
  Output_section* os =
      relocatable && (shdr.sh_flags & elf::SHF_GROUP) != 0
          ? create_output_section(name, shdr.sh_type, shdr.sh_flags & ~uint64_t{elf::SHF_COMPRESSED},
                                  SO_UNSET, false)
          : choose_output_section_for(object, n, shdr.sh_type, shdr.sh_flags, true, SO_UNSET,
                                      false);
  if (os == nullptr) return nullptr;
  if (!relocatable) {
    // Only names of the constructor and destructor tables, and of code,
    // are sorted: their second character tells them from the rest.
    char second = n.size() > 1 ? n[1] : '\0';
    bool table = second == 'c' || second == 'd' || second == 'i' || second == 'f';
    // The section is just marked here. The sorting waits for sort_input_sections, when the inputs
    // are all known.
    if (table && (starts_with(n, ".ctors.") || starts_with(n, ".dtors.") ||
                  starts_with(n, ".init_array.") || starts_with(n, ".fini_array.") ||
                  (options.ctors_in_init_array() && (n == ".ctors" || n == ".dtors"))))
      must_sort_.insert(os);
    // An ordering file takes precedence over the prefixes: when one is given, code is not marked
    // for this sort.
    if (second == 't' && options.text_reorder() && !section_ordering_specified_ &&
        text_section_prefix_index(n) >= 0)
      must_sort_.insert(os);
    // A table of several constructors, in an array that runs the other way.
    uint64_t word = size / 8;
    // `word` is the size of one pointer. A 64-bit `.ctors` of 24 bytes holds three, and they run
    // from the last to the first, while `.init_array` runs from the first. Recording the section
    // lets its words be turned round; a section of one word has no order to keep.
    if (table && shdr.sh_size > word &&
        (((n == ".ctors" || starts_with(n, ".ctors.")) && os->name() == ".init_array") ||
         ((n == ".dtors" || starts_with(n, ".dtors.")) && os->name() == ".fini_array")))
      ctors_in_init_array_.insert({object, shndx});
  }
  // Several interpreter names end up side by side in one PT_INTERP.
  if (!relocatable && std::string_view(os->name()) == ".interp" && !os->inputs().empty() &&
      !interp_warned_) {
    // The flag is shared with attach_allocated_section_to_segment, so the warning appears once per
    // link however the names come to meet.
    interp_warned_ = true;
    link_warning(_("multiple '.interp' sections in input files may cause confusing "
                   "PT_INTERP segment"));
  }
  // Taken before the merge, so that the comparison below shows which bits this input added.
  uint64_t before = os->flags();
  os->update_flags_for_input_section(output_section_flags(shdr.sh_flags));
  // A section that became writable or executable takes its new place.
  uint64_t changed = (before ^ os->flags()) & (elf::SHF_WRITE | elf::SHF_EXECINSTR);
  // A `.foo` classed as read-only data that meets a writable input becomes SO_DATA here. With its
  // old class it would be sorted among sections it no longer resembles. A class picked by the
  // caller at creation is replaced in the same way.
  if ((before & elf::SHF_ALLOC) != 0 && changed != 0)
    os->set_order(default_section_order(os, false));
  if (os->entsize() == 0 && shdr.sh_entsize != 0 && shdr.sh_type == elf::SHT_ARM_EXIDX)
    os->set_entsize(shdr.sh_entsize);
  bool have_sections_script =
      script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause();
  *offset = os->add_input_section(this, object, shndx, name, shdr, reloc_shndx,
                                  have_sections_script);
  return os;
}

template Output_section* Output_layout::place_input_section<32, false>(
    Relobj*, unsigned, const char*, const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::place_input_section<32, true>(
    Relobj*, unsigned, const char*, const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::place_input_section<64, false>(
    Relobj*, unsigned, const char*, const elf::Shdr&, unsigned, unsigned, int64_t*);
template Output_section* Output_layout::place_input_section<64, true>(
    Relobj*, unsigned, const char*, const elf::Shdr&, unsigned, unsigned, int64_t*);

// Feeds the unwind tables to one shared Eh_frame, which merges the input it can read; the rest is
// copied like an ordinary section. `*offset` is -1 for merged input, whose pieces have no single
// place, and otherwise the offset of the copy. `size` and `big` have to match the object.
template <int size, bool big>
Output_section* Output_layout::layout_eh_frame(Relobj* object, const unsigned char* symbols,
                                               uint64_t symbols_size, const unsigned char* names,
                                               uint64_t names_size, unsigned shndx,
                                               const elf::Shdr& shdr, unsigned reloc_shndx,
                                               unsigned reloc_type, int64_t* offset) {
  const General_options& options = parameters->options();
  *offset = 0;
  Output_section* os = choose_output_section(object, ".eh_frame", elf::SHT_PROGBITS,
                                             shdr.sh_flags, true, SO_EH_FRAME, false);
  if (os == nullptr) return nullptr;
  bool have_sections_script =
      script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause();
  // An incremental link takes the input as it is: nothing is merged, and no header table is made
  // on this path.
  if (parameters->is_incremental()) {
    *offset = os->add_input_section(this, object, shndx, ".eh_frame", shdr, reloc_shndx,
                                    have_sections_script);
    return os;
  }
  // The first input sets up the shared state and records which output section the merged frames
  // belong to. The Eh_frame is not added to that section yet. attach_eh_frame_data does so later,
  // which lets its place be chosen when a terminator shows up.
  if (eh_frame_data_ == nullptr) {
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
        // The header's own segment is made here just when no SECTIONS clause is in force.
        if (!have_sections_script) {
          Program_segment* seg = make_output_segment(elf::PT_ZOV_EH_FRAME, elf::PF_R);
          seg->add_output_section_to_nonload(hdr_os);
        }
      }
    }
  }
  Eh_input_result result = EH_INPUT_UNRECOGNIZED;
  // Input that landed in another output section cannot join the merged frames. It stays
  // unrecognized and is copied whole.
  if (os == eh_frame_section_)
    result = eh_frame_data_->read_input_section<size, big>(object, symbols, symbols_size, names,
                                                           names_size, shndx, reloc_shndx,
                                                           reloc_type);
  // Merged input is not added as an input section, so its flags have to be passed on here.
  if (result == EH_INPUT_MERGED) {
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

// Called at the first terminator and again from finalize_layout, for links that have none. The
// flag turns the later call into a no-op; adding the same data twice would give the section two
// copies of it.
void Output_layout::attach_eh_frame_data() {
  if (eh_frame_data_ == nullptr || eh_frame_attached_) return;
  eh_frame_section_->add_output_section_data(eh_frame_data_);
  eh_frame_attached_ = true;
}

namespace {

// The kind of relocation section is a template argument, so the run-time choice becomes one of two
// types here. layout_reloc makes the same kind of choice for word size and byte order.
template <int size, bool big>
std::unique_ptr<Output_section_data> make_relocatable_relocs(bool rela, Relocatable_reloc_plan* plan) {
  if (rela) return std::make_unique<Output_relocatable_relocs<elf::SHT_RELA, size, big>>(plan);
  return std::make_unique<Output_relocatable_relocs<elf::SHT_REL, size, big>>(plan);
}

}  // namespace

Output_section* Output_layout::layout_reloc(Relobj*, unsigned, const elf::Shdr& shdr,
                                            Output_section* target,
                                            Relocatable_reloc_plan* plan) {
  // These are the two modes in which relocations reach the output. In others the caller gets null
  // and `plan` is left untouched.
  if (!parameters->options().relocatable() && !parameters->options().emit_relocs())
    return nullptr;
  bool rela = shdr.sh_type == elf::SHT_RELA;
  // The name follows the output section and not the input: relocations for a `.text.f` that was
  // placed in `.text` go to `.rela.text` or `.rel.text`.
  std::string name = (rela ? ".rela" : ".rel") + target->name();
  // In -r a group member has an output section of its own, so its relocations need one too, or
  // those of different groups would be mixed.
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
  // The numbering is 0 and 1 for 32-bit little and big endian, 2 and 3 for 64-bit.
  // write_symbol_entries and write_data rely on the same one.
  switch (parameters->size_and_endianness()) {
    case 0: data = make_relocatable_relocs<32, false>(rela, plan); break;
    case 1: data = make_relocatable_relocs<32, true>(rela, plan); break;
    case 2: data = make_relocatable_relocs<64, false>(rela, plan); break;
    default: data = make_relocatable_relocs<64, true>(rela, plan); break;
  }
  unsigned entsize = t.get_size() == 32 ? (rela ? elf::Sizes<32>::rela : elf::Sizes<32>::rel)
                                        : (rela ? elf::Sizes<64>::rela : elf::Sizes<64>::rel);
  os->set_entsize(entsize);
  // The plan and the section receive plain pointers, and owned_data_ then takes over the object.
  // The move has to come last, since `data` is null after it.
  plan->set_output_data(data.get());
  os->add_output_section_data(data.get());
  owned_data_.push_back(std::move(data));
  // Several inputs can lead to the same section, which should be listed once.
  // create_symtab_sections goes through this list to link the sections to `.symtab`.
  if (std::find(relocatable_reloc_sections_.begin(), relocatable_reloc_sections_.end(), os) ==
      relocatable_reloc_sections_.end())
    relocatable_reloc_sections_.push_back(os);
  return os;
}

Output_section* Output_layout::layout_group(Global_symbol_table* symtab, Relobj* object,
                                            const char* group_name, const std::string& signature,
                                            const elf::Shdr& shdr, uint32_t flags,
                                            std::vector<unsigned> members) {
  // Groups are carried to the output in -r alone, so a call in another mode is a mistake in the
  // caller.
  if (!parameters->options().relocatable())
    report_internal_error(__FILE__, __LINE__, "layout_group");
  if (shdr.sh_type != elf::SHT_GROUP) report_internal_error(__FILE__, __LINE__, "layout_group");
  Output_section* os =
      create_output_section(group_name, elf::SHT_GROUP, shdr.sh_flags, SO_UNSET, false);
  // The signature may belong to a symbol that no object has brought yet. The pair then waits in
  // group_signatures_ until resolve_group_signature_symbols looks again.
  if (const Global_symbol* sym = symtab->find_symbol(signature.c_str(), nullptr))
    os->set_info_symndx(sym);
  else
    group_signatures_.emplace_back(os, signature);
  os->set_should_link_to_symtab();
  // A group section is an array of 4-byte words, the group flags followed by the indexes of its
  // members, which gives both the entry size and the alignment.
  os->record_entsize(4);
  os->set_addralign(4);
  os->add_output_section_data(
      add_owned_data(new Output_data_group(object, flags, std::move(members))));
  return os;
}

// Belongs after the symbols of all objects are read; earlier, a global signature that is still to
// come would be taken for a local one. The list is emptied at the end, so a further call has
// nothing to do.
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

// Decides which copy of a COMDAT group or linkonce section stays: true tells the caller to keep
// its own. The first to register a signature wins, and a later group is dropped unless it replaces
// a plugin's entry. Two plain linkonce sections of one signature both get true. `*kept`, where
// wanted, points at the entry in every case, so the caller can find the winner.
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
    // The entry was claimed without an object. In the plugin's replacement phase the real object
    // takes it over, and its copy is the one kept.
    if (k.object == nullptr && plugins != nullptr && plugins->in_replacement_phase() &&
        object != nullptr) {
      k.object = object;
      k.shndx = shndx;
      return true;
    }
    return false;
  }
  // The linkonce section came first, so the group is dropped. Turning the entry into a group name
  // makes later linkonce sections of this signature return false above.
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
  // One object that asks for it is enough, whatever the others say. make_stack_segment applies the
  // result, and -z noexecstack can still overrule it there.
  if ((flags & elf::SHF_EXECINSTR) != 0) {
    executable_stack_ = true;
    if (parameters->options().warn_execstack())
      link_warning(_("%s: requires executable stack"), object->name().c_str());
  }
}

// Each .stab*str string table is the link of the stabs section it names.
void Output_layout::link_stabs_sections() {
  // The shortest such name, `.stabstr`, has 8 characters and belongs to `.stab`; `.stab.indexstr`
  // belongs to `.stab.index`. Cutting the last three characters gives the partner, and a table
  // without one is left as it is.
  for (Output_section* strings : section_list_) {
    const std::string& name = strings->name();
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
  // The index in the section's input list before sorting. No two keys share it, so comparisons
  // that end on it give one definite order even though std::sort is not stable.
  size_t position;
  // The rank from section_order_map or the ordering file; 0 means that none was given.
  unsigned order;
  std::string name;
  bool crtbegin = false;
  bool crtend = false;
};

// Tells a numbered name from a bare one. The search begins behind the leading dot, so `.ctors.100`
// gives true and `.ctors` gives false.
bool has_dot_after_first(const std::string& name) {
  return name.find('.', 1) != std::string::npos;
}

// The priority of a constructor section: .init_array.N runs N-th, .ctors.N
// (run from the end) 65535-N-th.
unsigned long constructor_priority(const std::string& name) {
  // Both kinds of number are put on one scale where the smaller runs first: `.init_array.100`
  // gives 100, and `.ctors.65435` gives 65535 - 65435 = 100, so the two sort side by side.
  for (const char* prefix : {".ctors.", ".dtors.", ".init_array.", ".fini_array."}) {
    size_t n = strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0) continue;
    // A suffix that is not a plain number, as in `.ctors.abc`, carries no priority and gives 0,
    // like a name without a suffix.
    if (name.find_first_not_of("0123456789", n) != std::string::npos) return 0;
    unsigned long v = strtoul(name.c_str() + n, nullptr, 10);
    return prefix[1] == 'c' || prefix[1] == 'd' ? 65535 - v : v;
  }
  return 0;
}

// Two nonzero order indexes that differ, then the name, then the position.
bool order_name_position(const Sort_key& a, const Sort_key& b) {
  // Ranks count just when both keys have one. If either is 0, the names decide.
  if (a.order != 0 && b.order != 0 && a.order != b.order) return a.order < b.order;
  if (a.name != b.name) return a.name < b.name;
  return a.position < b.position;
}

// The order for arrays that run from their start: names with a suffix by priority, then the plain
// array, then bare `.ctors` and `.dtors` inputs in link order. One such run is `.init_array.100`,
// `.init_array.200`, `.init_array`, `.ctors`.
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

// The order for sections that keep the old tables: crtbegin's input first and crtend's last, as
// they mark the two ends. Between them bare names come before numbered ones, which sort by name.
// The table runs from its end, so `.ctors.65435` stands after `.ctors.65335` and runs before it.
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
    // Marked sections get the full sort that suits their type or name. The others are looked at
    // just when an ordering was given, and then for that alone.
    if (must_sort_.count(os) != 0) {
      sort_input_sections(os, false);
      continue;
    }
    if (!section_ordering_specified_ && section_order_map.empty()) continue;
    sort_input_sections(os, true);
  }
}

void Output_layout::sort_input_sections(Output_section* os, bool by_order_only) {
  const std::vector<Output_section::Input>& inputs = os->inputs();
  if (inputs.size() < 2 && !by_order_only) return;
  std::vector<Sort_key> keys;
  keys.reserve(inputs.size());
  bool any_order = false;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Output_section::Input& in = inputs[i];
    Sort_key key{i, 0, std::string()};
    // An input section sorts under its own name, even when relaxation has replaced its contents.
    // Data made by the linker has no name and borrows that of the output section.
    if (in.object != nullptr && (in.data == nullptr || in.relaxed)) {
      key.name = in.object->do_section_name(in.shndx);
      key.crtbegin = object_is_crt_file(in.object, "crtbegin");
      key.crtend = object_is_crt_file(in.object, "crtend");
      // A rank given for this exact object and section is used first; the ordering file is asked
      // just when there is none.
      auto p = section_order_map.find({in.object, in.shndx});
      if (p != section_order_map.end()) key.order = p->second;
    } else if (in.data != nullptr) {
      key.name = os->name();
    }
    if (key.order == 0 && section_ordering_specified_ && in.object != nullptr)
      key.order = find_section_order_index(key.name);
    any_order |= key.order != 0;
    keys.push_back(std::move(key));
  }
  // Inputs without a rank have order 0, so they come before the ranked ones and keep their old
  // sequence. Ranks of 0, 2, 0, 1 give the positions 0, 2, 3, 1.
  if (by_order_only) {
    if (!any_order) return;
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
    std::sort(keys.begin(), keys.end(), [](const Sort_key& a, const Sort_key& b) {
      // Code without a special prefix ranks 4 and so follows the unlikely, exit, startup and hot
      // code, in that order. Equal ranks keep link order.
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
  bool moved = false;
  // When the keys are still at their old positions the section is right as it stands, and the
  // rebuild below is spared.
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
    // The size and alignment noted when the input was first placed are enough to place it again,
    // so its section header is not needed.
    uint64_t offset = os->add_input_section(in.object, in.shndx, nullptr, in.size, in.align);
    in.object->set_output_section_offset(in.shndx, offset);
  }
}

// ---------------------------------------------------------------- segments

Program_segment* Output_layout::make_output_segment(uint32_t type, uint32_t flags) {
  // Relocatable output has no segments; the callers test for that mode before they come here.
  if (parameters->options().relocatable())
    report_internal_error(__FILE__, __LINE__, "make_output_segment");
  // segment_list_ is sorted, saved and restored, while owned_segments_ keeps the objects alive. A
  // pointer to a segment therefore stays good even when a relaxation reset drops it from the list.
  owned_segments_.push_back(std::make_unique<Program_segment>(type, flags));
  Program_segment* s = owned_segments_.back().get();
  segment_list_.push_back(s);
  // Remembered so that later sections of the kind join the same segment. Callers rely on this side
  // effect and ignore the returned pointer.
  if (type == elf::PT_TLS) tls_segment_ = s;
  if (type == elf::PT_ZOV_RELRO) relro_segment_ = s;
  return s;
}

// Puts a section in one load segment, reusing the first whose permissions fit, and then also in
// the segments that describe it to the loader, such as PT_NOTE, PT_TLS or PT_DYNAMIC. Those share
// the section with the load segment and take no room of their own.
void Output_layout::attach_allocated_section_to_segment(Output_section* os) {
  const General_options& options = parameters->options();
  uint32_t seg_flags = segment_flags_for_section(os->flags());
  bool omagic = options.omagic();
  bool isolate = parameters->target().isolate_execinstr() || options.rosegment();
  Program_segment* load = nullptr;
  for (Program_segment* s : segment_list_) {
    if (s->type() != elf::PT_LOAD) continue;
    // Writable and read-only sections go to different segments, except with -N, which lets them
    // share one. The execute bit counts just when code is to be kept apart.
    if (!omagic && (s->flags() & elf::PF_W) != (seg_flags & elf::PF_W)) continue;
    if (isolate && (s->flags() & elf::PF_X) != (seg_flags & elf::PF_X)) continue;
    // -Tbss gives zero-filled data an address of its own in set_segment_offsets, so it must not
    // share a segment with data that has file contents.
    if (options.given_Tbss() && s->has_file_data() != (os->type() != elf::SHT_NOBITS)) continue;
    // A fixed address can hold for one section at the front of a segment. A segment that has an
    // address already is passed over; otherwise this section goes to its front and the whole
    // segment takes the address.
    if (os->has_start_address()) {
      if (s->are_addresses_set()) continue;
      s->add_initial_output_data(os);
      s->update_flags(seg_flags);
      s->set_addresses(os->start_address(), os->start_address());
      load = s;
      break;
    }
    s->add_output_section_to_load(os);
    s->update_flags(seg_flags);
    load = s;
    break;
  }
  // No segment fits, so one is made with the flags of this section. Sections that join later widen
  // them through update_flags.
  if (load == nullptr) {
    load = make_output_segment(elf::PT_LOAD, seg_flags);
    load->add_output_section_to_load(os);
    if (os->has_start_address()) load->set_addresses(os->start_address(), os->start_address());
  }
  os->set_segment(load);
  if (os->type() == elf::SHT_NOTE) {
    // Notes are gathered by whether they are writable, giving a PT_NOTE for each kind that occurs.
    Program_segment* note = nullptr;
    for (Program_segment* s : segment_list_)
      if (s->type() == elf::PT_NOTE && (s->flags() & elf::PF_W) == (seg_flags & elf::PF_W)) {
        note = s;
        break;
      }
    if (note == nullptr) note = make_output_segment(elf::PT_NOTE, seg_flags);
    note->add_output_section_to_nonload(os);
  }
  if ((os->flags() & elf::SHF_TLS) != 0) {
    // make_output_segment sets tls_segment_, so the next line can use it although the result is
    // dropped here. The relro segment below works the same way.
    if (tls_segment_ == nullptr) make_output_segment(elf::PT_TLS, seg_flags);
    tls_segment_->add_output_section_to_nonload(os);
  }
  if (os->is_relro() && options.relro()) {
    // Relro memory is written during start-up and then made read-only, so its sections have to be
    // writable and not executable.
    if (seg_flags != (elf::PF_R | elf::PF_W))
      report_internal_error(__FILE__, __LINE__, "attach_allocated_section_to_segment");
    if (relro_segment_ == nullptr) make_output_segment(elf::PT_ZOV_RELRO, seg_flags);
    relro_segment_->add_output_section_to_nonload(os);
  }
  if (os->name() == ".interp") {
    Program_segment* interp = segment_by_type_and_flags(elf::PT_INTERP, 0, 0);
    if (interp == nullptr) {
      interp = make_output_segment(elf::PT_INTERP, elf::PF_R);
    } else if (!interp_warned_) {
      interp_warned_ = true;
      link_warning(_("multiple '.interp' sections in input files may cause confusing "
                     "PT_INTERP segment"));
    }
    interp->add_output_section_to_nonload(os);
  }
  if (os->type() == elf::SHT_DYNAMIC) {
    Program_segment* dyn = segment_by_type_and_flags(elf::PT_DYNAMIC, 0, 0);
    if (dyn == nullptr) dyn = make_output_segment(elf::PT_DYNAMIC, elf::PF_R | elf::PF_W);
    dyn->add_output_section_to_nonload(os);
  }
  if (os->type() == elf::SHT_ARM_EXIDX) {
    Program_segment* exidx = segment_by_type_and_flags(elf::PT_ARM_EXIDX, 0, 0);
    if (exidx == nullptr) exidx = make_output_segment(elf::PT_ARM_EXIDX, elf::PF_R);
    exidx->add_output_section_to_nonload(os);
  }
}

// Every executable and shared object says how its stack is mapped: not
// executable unless -z execstack or an input's stack note asks for it.
// Relocatable output passes the request on in a note of its own.
void Output_layout::make_stack_segment() {
  const General_options& options = parameters->options();
  bool exec = executable_stack_;
  // The two options beat what the inputs ask for, and -z execstack is tested first. With neither,
  // one input that wants an executable stack decides.
  if (options.execstack()) {
    exec = true;
  } else if (options.noexecstack()) {
    exec = false;
    if (executable_stack_ && options.warn_execstack())
      link_warning(_("one or more inputs require executable stack, but -z noexecstack was given"));
  }
  if (options.relocatable()) {
    // With no option and no note in the inputs there is nothing to pass on. Writing a note here
    // would state a choice that nobody made.
    if (!stack_note_seen_ && !options.execstack() && !options.noexecstack()) return;
    place_output_section_data(".note.ZOV-stack", elf::SHT_PROGBITS,
                              exec ? uint64_t{elf::SHF_EXECINSTR} : 0,
                              add_owned_data(new Output_data_zero_fill(0, 1)), SO_UNSET, false);
    return;
  }
  // A script that lists the segments says which there are.
  if (script_settings_ != nullptr && script_settings_->sections_command().saw_sections_clause() &&
      !script_settings_->sections_command().phdrs().empty())
    return;
  Program_segment* s =
      make_output_segment(elf::PT_ZOV_STACK, elf::PF_R | elf::PF_W | (exec ? uint32_t{elf::PF_X} : 0u));
  // This segment holds no sections. It carries the permissions of the stack and, as its memory
  // size, the stack size from the options.
  s->set_memsz(options.stack_size());
  s->set_min_p_align(16);
}

namespace {
bool segment_precedes(const Program_segment* a, const Program_segment* b);
}  // namespace

// Picks the segment meant to hold the file and program headers: the first in program header order
// that is readable and, without -N, not writable. When none qualifies, an empty read-only one is
// made for the headers alone. The list need not be sorted beforehand, as the best so far is
// tracked in the loop.
Program_segment* Output_layout::find_first_load_seg() {
  bool isolate = parameters->target().isolate_execinstr();
  Program_segment* best = nullptr;
  for (Program_segment* s : segment_list_) {
    if (s->type() != elf::PT_LOAD || (s->flags() & elf::PF_R) == 0) continue;
    if (!parameters->options().omagic() && (s->flags() & elf::PF_W) != 0) continue;
    if (isolate && (s->flags() & elf::PF_X) != 0) continue;
    if (best == nullptr || segment_precedes(s, best)) best = s;
  }
  if (best == nullptr) best = make_output_segment(elf::PT_LOAD, elf::PF_R);
  return best;
}

namespace {

// The order of segments in the program header table.
bool segment_precedes(const Program_segment* a, const Program_segment* b) {
  // The sort needs a comparison that is false for an element and itself.
  if (a == b) return false;
  // ELF asks that PT_PHDR and PT_INTERP stand before any load segment in the table, so these two
  // ranks come ahead of the test for PT_LOAD.
  auto rank = [](uint32_t t) { return t == elf::PT_PHDR ? 0 : t == elf::PT_INTERP ? 1 : 2; };
  if (rank(a->type()) != rank(b->type())) return rank(a->type()) < rank(b->type());
  bool la = a->type() == elf::PT_LOAD, lb = b->type() == elf::PT_LOAD;
  if (la != lb) return la;
  if (!la) {
    // Among segments that are not loaded, TLS and then relro go to the end; the rest sort by type
    // number and then by flags.
    auto late = [](uint32_t t) { return t == elf::PT_TLS ? 1 : t == elf::PT_ZOV_RELRO ? 2 : 0; };
    if (late(a->type()) != late(b->type())) return late(a->type()) < late(b->type());
    if (a->type() != b->type()) return a->type() < b->type();
    return a->flags() < b->flags();
  }
  // Segments with a fixed address come first, sorted by that address among themselves. The running
  // address in set_segment_offsets then goes on from the last of them.
  if (a->are_addresses_set() != b->are_addresses_set()) return a->are_addresses_set();
  if (a->are_addresses_set()) {
    if ((a->output_section_count() == 0) != (b->output_section_count() == 0))
      return a->output_section_count() == 0;
    if (a->paddr() != b->paddr()) return a->paddr() < b->paddr();
  }
  bool wa = a->flags() & elf::PF_W, wb = b->flags() & elf::PF_W;
  if (wa != wb) return !wa;
  // Writable data without file contents goes last, so the data that does occupy the file stays
  // together before it.
  if (wa && a->has_file_data() != b->has_file_data()) return a->has_file_data();
  bool xa = a->flags() & elf::PF_X, xb = b->flags() & elf::PF_X;
  if (xa != xb) return xa;
  bool ra = a->flags() & elf::PF_R, rb = b->flags() & elf::PF_R;
  if (ra != rb) return rb;
  // Segments alike in all of this count as equal, and the stable sort keeps them in their earlier
  // order.
  return false;
}

}  // namespace

// Gives each load segment an address and a file offset that agree modulo the page size, then
// settles the other segments, which cover sections already placed. `*shndx` counts section indexes
// on across the segments. Returns the offset after the last load segment, or after the failing one
// on an address overflow.
uint64_t Output_layout::set_segment_offsets(uint64_t offset, unsigned* shndx) {
  const General_options& options = parameters->options();
  std::stable_sort(segment_list_.begin(), segment_list_.end(), segment_precedes);
  uint64_t page = page_size();
  uint64_t address;
  // The first segment starts at the -Ttext address, at 0 for output that the loader can put
  // anywhere, or at the target's default, raised to at least one page so that page 0 stays unused.
  if (options.given_Ttext()) address = options.Ttext();
  else if (options.shared() || options.pie()) address = 0;
  else address = std::max(parameters->target().description().default_text_address, page);
  bool magic = options.nmagic() || options.omagic();
  Program_segment::Relro_request relro{page, 0, false};
  const Program_segment* previous = nullptr;
  for (Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    bool writable = seg->flags() & elf::PF_W;
    bool fixed = false;
    uint64_t aligned = address;
    // A fixed address is taken as it is: it is neither aligned nor moved, and no relro request
    // goes with it. One set by a section's start address wins over the -T options. With -Ttext
    // `aligned` keeps the running address, which began at that value.
    if (seg->are_addresses_set()) {
      aligned = seg->paddr();
      fixed = true;
    } else if (options.given_Ttext() && (!writable || options.omagic()) &&
               ((seg->flags() & elf::PF_X) != 0 || !parameters->target().isolate_execinstr())) {
      fixed = true;
    } else if (options.given_Trodata_segment() && !writable &&
               (seg->flags() & elf::PF_X) == 0) {
      aligned = options.Trodata_segment();
      fixed = true;
    } else if (options.given_Tdata() && writable &&
               (!options.given_Tbss() || seg->has_file_data())) {
      aligned = options.Tdata();
      fixed = true;
    } else if (options.given_Tbss() && writable && !seg->has_file_data()) {
      aligned = options.Tbss();
      fixed = true;
    }
    uint64_t max_align = seg->maximum_alignment();
    uint64_t offset_before = offset;
    bool moved = false;
    if (!fixed && !magic) {
      if (max_align > page) aligned = align_up(aligned, max_align);
      // The address moves on by a whole page and keeps its place within the page, so the file
      // needs no padding. After a segment that ends at 0x401234 with offset 0x1234 and 0x1000
      // pages, the next starts at 0x402234, still with offset 0x1234; that file page is mapped
      // twice, with different permissions.
      if (aligned % page != 0) {
        aligned += page;
        moved = true;
      }
    }
    if (!magic) seg->set_min_p_align(page);
    auto congruent_offset = [&](uint64_t at, uint64_t from) {
      if (magic) return align_up(from, max_align);
      uint64_t modulus = std::max(page, max_align);
      // Adds the least amount that makes offset and address agree, as mapping file pages requires.
      // With modulus 0x1000, address 0x402234 and offset 0x1300 it adds (0x234 + 0x1000 - 0x300) %
      // 0x1000 = 0xf34 and gives 0x2234. The extra modulus keeps the unsigned difference from
      // wrapping.
      return from + (at % modulus + modulus - from % modulus) % modulus;
    };
    offset = congruent_offset(aligned, offset);
    // Kept, like offset_before and relro_increase, so that the placing below can be undone and run
    // a second time.
    unsigned first_shndx = *shndx;
    uint64_t relro_increase = relro.increase;
    relro.has_relro = false;
    Program_segment::Relro_request* relro_request = options.relro() && !fixed ? &relro : nullptr;
    uint64_t end = seg->set_section_addresses(aligned, &offset, shndx, relro_request);
    // A segment that straddles a common page while its two pieces would
    // fit in one moves to the start of the next common page, so that it
    // takes one page of memory rather than two.
    uint64_t common = parameters->target().common_page_size();
    if (moved && !relro.has_relro && common != 0) {
      // These are the bytes used in the first and in the last common page. With 0x1000 pages, a
      // segment from 0x402f00 to 0x403200 uses 0x100 and 0x200; together they fit one page, so the
      // segment moves to 0x403000.
      uint64_t first = common - aligned % common;
      uint64_t last = end % common;
      if (first != 0 && last != 0 && aligned / common != end / common &&
          first + last <= common) {
        *shndx = first_shndx;
        // The first try may have raised the relro increase, and it used up section indexes. Both
        // go back to their old values, or the second try would count them twice.
        relro.increase = relro_increase;
        uint64_t packed = align_up(align_up(aligned, common), max_align);
        if (packed % page != 0) packed += page;
        // Starts from the offset before this segment and carries over the distance moved within a
        // page. From address 0x401f00 and offset 0x1f00 to 0x403000 that is 0x1100 % 0x1000 =
        // 0x100, which gives offset 0x2000.
        offset = congruent_offset(packed, offset_before + (packed - address) % page);
        end = seg->set_section_addresses(packed, &offset, shndx, relro_request);
        aligned = packed;
      }
    }
    uint64_t top = parameters->target().get_size() == 32 ? uint64_t{0xffffffff} : ~uint64_t{0};
    // `end < aligned` catches an address that wrapped past 64 bits. `end - 1` is the last byte in
    // use, so a 32-bit segment may end at exactly 0x100000000.
    if (end < aligned || end - 1 > top) {
      link_error(_("the output's sections pass the end of the address space"));
      return offset;
    }
    // Load addresses are compared with those of the segment before in the list. A segment that
    // starts just where the other ends does not overlap it.
    if (previous != nullptr && options.check_sections() && seg->paddr() < previous->paddr() + previous->memsz() &&
        seg->paddr() + seg->memsz() > previous->paddr())
      link_error(_("load segment overlap [0x%llx -> 0x%llx] and [0x%llx -> 0x%llx]"),
                 static_cast<unsigned long long>(previous->paddr()),
                 static_cast<unsigned long long>(previous->paddr() + previous->memsz()),
                 static_cast<unsigned long long>(seg->paddr()),
                 static_cast<unsigned long long>(seg->paddr() + seg->memsz()));
    previous = seg;
    address = end;
  }
  // The other segments take their ranges from sections that now have places, so this has to follow
  // the loop above. The stack segment has no sections and is left out; relro is told how much
  // padding was added for it.
  for (Program_segment* seg : segment_list_)
    if (seg->type() != elf::PT_LOAD && seg->type() != elf::PT_ZOV_STACK)
      seg->set_offset(seg->type() == elf::PT_ZOV_RELRO ? relro.increase : 0);
  // Offsets in thread storage count from the start of the TLS segment, which has its place just
  // now.
  if (tls_segment_ != nullptr) tls_segment_->set_tls_offsets();
  return offset;
}

uint64_t Output_layout::set_section_offsets(uint64_t offset) {
  for (Output_section* os : unattached_) {
    // In -r this list also holds the allocated sections and groups, which finalize_layout has
    // placed before.
    if (os->is_offset_valid() && os->is_data_size_valid()) continue;
    // A compressed section is laid out in its own buffer; it goes after
    // the section headers once its size is known.
    if (as_compressed_section(os)) {
      os->set_address_and_offset(0, 0);
      continue;
    }
    offset = align_up(offset, os->addralign());
    os->set_address_and_offset(0, offset);
    // A zero-filled section gets an offset but takes no room in the file.
    if (os->type() != elf::SHT_NOBITS) offset += os->data_size();
  }
  return offset;
}

// ---------------------------------------------------------------- notes

Output_section* Output_layout::make_note_section(const char* owner, uint32_t type,
                                                 const char* name, size_t descsz,
                                                 bool allocated, size_t* padding) {
  size_t namesz = strlen(owner) + 1;
  // The header is three 4-byte words and the owner's name with its ending zero, padded to a
  // multiple of 4. For `ZOV` that is 3 / 4 * 4 + 16 = 16 bytes. The vector starts out as zeros, so
  // the padding of longer names needs no code.
  std::vector<unsigned char> header(strlen(owner) / 4 * 4 + 16, 0);
  elf::Byte_order order{parameters->target().is_big_endian()};
  order.w32(header.data(), static_cast<uint32_t>(namesz));
  order.w32(header.data() + 4, static_cast<uint32_t>(descsz));
  order.w32(header.data() + 8, type);
  memcpy(header.data() + 12, owner, namesz);
  owned_data_.push_back(
      std::make_unique<Output_data_const>(std::move(header), 4, "** note header"));
  Output_section* os = choose_output_section(
      nullptr, name, elf::SHT_NOTE, allocated ? uint64_t{elf::SHF_ALLOC} : 0, false,
      allocated ? SO_NOTE_RO : SO_UNSET, false);
  if (os == nullptr) return nullptr;
  // The header is a piece of its own, and the caller has to add the descriptor right behind it,
  // followed by `*padding` zero bytes. A descriptor of 10 bytes needs 2.
  os->add_output_section_data(owned_data_.back().get());
  *padding = align_up(descsz, 4) - descsz;
  return os;
}

namespace {

// The descriptor bytes of a hexadecimal --build-id.
std::vector<unsigned char> parse_build_id_hex(const char* style) {
  std::vector<unsigned char> bytes;
  const char* p = style + 2;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (*p != '\0') {
    // Separators are skipped between bytes but not before the first one: `0x12:34-ab` gives three
    // bytes, while `0x:12` is rejected.
    if ((*p == ':' || *p == '-') && !bytes.empty()) {
      ++p;
      continue;
    }
    int hi = digit(p[0]);
    // The second digit is read just when the first one was good, so the end of the string is not
    // passed. An odd count of digits is rejected, because the ending zero is not a digit.
    int lo = hi < 0 ? -1 : digit(p[1]);
    if (lo < 0) link_fatal(_("--build-id argument '%s' not a valid hex number"), style);
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    p += 2;
  }
  return bytes;
}

std::vector<unsigned char> random_build_id() {
  std::vector<unsigned char> bytes(16, 0);
  int fd = descriptor_pool.open(-1, "/dev/urandom", O_RDONLY, 0);
  if (fd < 0) {
    // The error is reported and 16 zero bytes are still returned, so the layout goes on with a
    // descriptor of the usual size.
    link_error(_("--build-id=uuid failed: could not open /dev/urandom: %s"), strerror(errno));
    return bytes;
  }
  ssize_t n = ::read(fd, bytes.data(), bytes.size());
  if (n < 0)
    link_error(_("/dev/urandom: read failed: %s"), strerror(errno));
  else if (static_cast<size_t>(n) != bytes.size())
    link_error(_("/dev/urandom: expected %zu bytes, got %zd bytes"), bytes.size(), n);
  descriptor_pool.release(fd, true);
  return bytes;
}

}  // namespace

void Output_layout::make_note_sections() {
  // A second call would add the same notes to their sections again.
  if (notes_made_) return;
  notes_made_ = true;
  const General_options& options = parameters->options();
  size_t padding;
  if (!options.relocatable()) {
    std::string text = std::string("vantor ") + linker_version();
    std::vector<unsigned char> desc(text.begin(), text.end());
    Output_section* os = make_note_section("ZOV", 4, ".note.zov.vantor-version", desc.size(),
                                           false, &padding);
    if (os != nullptr) {
      owned_data_.push_back(std::make_unique<Output_data_const>(std::move(desc), 4, std::string()));
      os->add_output_section_data(owned_data_.back().get());
      if (padding != 0) {
        owned_data_.push_back(std::make_unique<Output_data_zero_fill>(padding, 1));
        os->add_output_section_data(owned_data_.back().get());
      }
    }
  }
  const char* style = options.build_id();
  if (!options.given_build_id() || style == nullptr || strcmp(style, "none") == 0) return;
  // Holds an ID that does not depend on the output. For the digest styles it stays empty and
  // `descsz` alone sets the size, because a digest can be taken just when the file is complete.
  std::vector<unsigned char> known;
  size_t descsz;
  if (strcmp(style, "md5") == 0) {
    descsz = 16;
  } else if (strcmp(style, "sha1") == 0 || strcmp(style, "tree") == 0) {
    descsz = 20;
  } else if (strcmp(style, "uuid") == 0) {
    known = random_build_id();
    descsz = known.size();
  } else if (strncmp(style, "0x", 2) == 0) {
    known = parse_build_id_hex(style);
    descsz = known.size();
  } else {
    link_fatal(_("unrecognized --build-id argument '%s'"), style);
  }
  Output_section* os = make_note_section("ZOV", elf::NT_ZOV_BUILD_ID, ".note.zov.build-id",
                                         descsz, true, &padding);
  if (os == nullptr) return;
  // Zeros keep the place, and write_build_id finds it again through build_id_descriptor_. The
  // digest sizes 16 and 20 are multiples of 4, so no padding follows. The test on `descsz` tells
  // this case from `0x` without digits, which is an empty ID.
  if (known.empty() && descsz != 0) {
    owned_data_.push_back(std::make_unique<Output_data_zero_fill>(descsz, 4));
    build_id_descriptor_ = owned_data_.back().get();
    os->add_output_section_data(build_id_descriptor_);
    return;
  }
  owned_data_.push_back(std::make_unique<Output_data_const>(std::move(known), 4, std::string()));
  os->add_output_section_data(owned_data_.back().get());
  if (padding != 0) {
    owned_data_.push_back(std::make_unique<Output_data_zero_fill>(padding, 1));
    os->add_output_section_data(owned_data_.back().get());
  }
}

void Output_layout::write_build_id(Output_image_file* of,
                                   const std::vector<unsigned char>* chunk_digests) const {
  // Null when no build ID was asked for, and also when its bytes were known beforehand and are
  // written as ordinary data.
  if (build_id_descriptor_ == nullptr) return;
  const General_options& options = parameters->options();
  const char* style = options.build_id();
  // The digest covers the whole image, so this has to follow the other writes to it. The
  // descriptor itself is hashed as the zeros that keep its place.
  uint64_t size = of->filesize();
  const unsigned char* image = of->get_output_view(0, size);
  unsigned char digest[20];
  if (chunk_digests != nullptr) {
    // The chunks' MD5 digests, hashed with SHA-1.
    sha1_of_buffer(chunk_digests->data(), chunk_digests->size(), digest);
  } else if (strcmp(style, "sha1") == 0 || strcmp(style, "tree") == 0) {
    sha1_of_buffer(image, size, digest);
  } else if (strcmp(style, "md5") == 0) {
    md5_of_buffer(image, size, digest);
  } else {
    report_internal_error(__FILE__, __LINE__, "write_build_id");
  }
  uint64_t n = build_id_descriptor_->data_size();
  // The digest buffer holds 20 bytes, and just as many as were reserved are copied: 16 for MD5, 20
  // for SHA-1. A digest over the chunks is SHA-1 in any style, so with `md5` its first 16 bytes
  // are used.
  vantor_assert(n <= sizeof digest);
  memcpy(of->get_output_view(build_id_descriptor_->offset(), n), digest, n);
}

// ---------------------------------------------------------------- finalize

uint32_t Output_layout::section_name_offset(const std::string& name) const {
  // The pool exists once finalize_layout has gathered the section names, so offsets can be asked
  // for after that.
  vantor_assert(section_names_ != nullptr);
  return static_cast<uint32_t>(section_names_->offset_of(name));
}

void Output_layout::report_statistics() const {
  if (section_names_ != nullptr) section_names_->report_statistics("section name pool");
  if (symbol_names_ != nullptr) symbol_names_->report_statistics("output symbol name pool");
  // count_local_symbols makes dynpool_ for dynamic links alone. In other links the dynamic names
  // were collected in dynamic_names_.
  const String_intern_pool* dynamic = dynpool_ != nullptr ? dynpool_.get() : dynamic_names_.get();
  if (dynamic != nullptr) dynamic->report_statistics("dynamic name pool");
  for (Output_section* os : section_list_) os->print_merge_stats();
}

unsigned Output_layout::shstrtab_index() const {
  return shstrtab_ != nullptr ? shstrtab_->out_shndx() : 0;
}

unsigned Output_layout::section_header_count() const {
  // The extra one is the null header that ELF keeps at index 0.
  return static_cast<unsigned>(header_order_.size() + 1);
}

uint64_t Output_layout::section_headers_offset() const { return section_headers_->offset(); }

uint64_t Output_layout::entry_address(Global_symbol_table* symtab) const {
  const General_options& options = parameters->options();
  // Without an entry option, or in output that need not have an entry point, a missing symbol
  // passes without a word.
  bool warn = options.given_entry() && !options.relocatable() && !options.shared();
  const char* name = parameters->entry_symbol();
  Global_symbol* sym = symtab->find_symbol(name, nullptr);
  if (sym != nullptr) {
    if (sym->is_undefined() && warn)
      link_warning(_("entry symbol '%s' exists but is not defined"), name);
    return symbol_output_value(sym);
  }
  char* end;
  // A name that is no symbol may be a number, decimal, octal or hexadecimal by its prefix, so
  // `0x401000` is an address. The whole string has to be a number, and an empty one does not
  // count; otherwise the entry is 0.
  uint64_t v = strtoull(name, &end, 0);
  if (*name != '\0' && *end == '\0') return v;
  if (warn) link_warning(_("cannot find entry symbol '%s'"), name);
  return 0;
}

namespace {

// A finished string pool as section data: its strings go straight to the
// output, without a copy of the table of their own.
class Output_data_string_table : public Output_section_data {
 public:
  // The size is read from the pool at this moment, so the pool has to be complete.
  // create_symtab_sections assigns its offsets before it makes this object.
  explicit Output_data_string_table(const String_intern_pool* pool)
      : Output_section_data(pool->get_strtab_size(), 1, true), pool_(pool) {}

 protected:
  void do_write(Output_image_file* of) override {
    pool_->write_to_buffer(of->get_output_view(offset(), data_size()), data_size());
  }
  void do_write_to_buffer(unsigned char* buffer) override {
    pool_->write_to_buffer(buffer, data_size());
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** string table");
  }

 private:
  // Not owned. The pool has to live until the output is written, as its strings are read just
  // then.
  const String_intern_pool* pool_;
};

// The objects by input file: the members of one archive read through the
// same file's views, so each group stays on one thread.
std::vector<std::vector<size_t>> objects_by_file(const std::vector<Relobj*>& relobjs) {
  std::vector<std::vector<size_t>> groups;
  // Groups come out in the order in which their files first appear, and the indexes inside each
  // group rise. An object without an input file is keyed by its own address and forms a group
  // alone.
  std::unordered_map<const void*, size_t> file_group;
  for (size_t i = 0; i < relobjs.size(); ++i) {
    Relobj* base = relobjs[i];
    const void* file = base->input_file() != nullptr
                           ? static_cast<const void*>(&base->input_file()->file())
                           : static_cast<const void*>(base);
    // For a new file the number stored is the index that the group added on the next line will
    // have; for a known file the old number is kept.
    auto ins = file_group.emplace(file, groups.size());
    if (ins.second) groups.emplace_back();
    groups[ins.first->second].push_back(i);
  }
  return groups;
}

}  // namespace

void Output_layout::count_local_symbols(Input_object_list* objects, Task* task) {
  symbol_names_ = std::make_unique<String_intern_pool>();
  dynamic_names_ = std::make_unique<String_intern_pool>();
  // A dynamic link gets a pool of its own. In other links the names go to dynamic_names_, so the
  // calls below have a pool to fill either way.
  if (is_dynamic_link(objects)) dynpool_ = std::make_unique<String_intern_pool>();
  String_intern_pool* dynpool = dynpool_ != nullptr ? dynpool_.get() : dynamic_names_.get();
  // With threads, each object lists its names on its own, side by side;
  // they join the tables in object order, which gives every name the
  // offset a count of one object after the other gives it.
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  // Without threads the objects by file are not needed.
  std::vector<std::vector<size_t>> groups;
  if (parameters->options().threads()) groups = objects_by_file(relobjs);
  constexpr size_t batch = 512;
  int threads = step_thread_count(Thread_phase::middle, groups.size(), parameters->input_bytes(),
                                  std::min(batch, symbol_pass_thread_limit));
  if (threads == 1) {
    for (Relobj* object : relobjs) {
      File_read& file = object->input_file()->file();
      file.lock(task);
      object->do_count_local_symbols(symbol_names_.get(), dynpool);
      file.unlock_file(task);
      // Null in place of an object's own pools means that its names went straight into the shared
      // tables.
      object->do_merge_local_symbol_names(nullptr, symbol_names_.get(), nullptr, dynpool);
    }
    return;
  }
  std::vector<std::unique_ptr<String_intern_pool>> names(relobjs.size());
  std::vector<std::unique_ptr<String_intern_pool>> dynnames(relobjs.size());
  // A batch of files is unlocked once its threads are done: unlocking
  // unmaps what earlier passes kept mapped, and unmapping beside other
  // threads costs more than one after the other; batches keep few such
  // mappings alive at once.
  size_t merged = 0;
  for (size_t first = 0; first < groups.size(); first += batch) {
    size_t count = std::min(batch, groups.size() - first);
    run_for_each_index(count, threads, [&](size_t k) {
      const std::vector<size_t>& group = groups[first + k];
      // The members of a group share one file, so the lock taken through the first of them covers
      // them all. It stays held until the batch is done.
      relobjs[group.front()]->input_file()->file().lock(task);
      for (size_t i : group) {
        names[i] = std::make_unique<String_intern_pool>();
        dynnames[i] = std::make_unique<String_intern_pool>();
        names[i]->set_deferred();
        dynnames[i]->set_deferred();
        relobjs[i]->do_count_local_symbols(names[i].get(), dynnames[i].get());
      }
    });
    for (size_t k = 0; k < count; ++k)
      relobjs[groups[first + k].front()]->input_file()->file().unlock_file(task);
    // The objects counted so far in object order join the tables now, so
    // that what they read for it is freed for the next batch.
    for (; merged < relobjs.size() && names[merged] != nullptr; ++merged) {
      relobjs[merged]->do_merge_local_symbol_names(names[merged].get(), symbol_names_.get(),
                                                   dynnames[merged].get(), dynpool);
      // These names are in the shared tables now, and dropping the pool here keeps memory down to
      // about one batch. An object that comes behind a gap keeps its pool until the gap is filled.
      names[merged].reset();
      dynnames[merged].reset();
    }
  }
  // Every object belongs to a group, so no gap is left after the last batch. A shortfall would
  // mean names missing from the tables.
  vantor_assert(merged == relobjs.size());
}

void Output_layout::create_symtab_sections(Input_object_list* objects,
                                           Global_symbol_table* symtab) {
  const General_options& options = parameters->options();
  bool is32 = parameters->target().get_size() == 32;
  unsigned entsize = is32 ? elf::Sizes<32>::sym : elf::Sizes<64>::sym;
  // Section symbols that relocations refer to (-r, --emit-relocs) come
  // first, then the objects' locals.
  unsigned index = 1;
  section_symbols_.clear();
  for (Output_section* os : section_list_) {
    if (!os->needs_symtab_index()) continue;
    // Numbering starts at 1 because entry 0 of an ELF symbol table is the null symbol.
    os->set_symtab_index(index++);
    section_symbols_.push_back(os);
  }
  // With threads, the locals' values side by side, then each object's
  // indexes from its place in object order.
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  int threads = step_thread_count(Thread_phase::middle, relobjs.size(), parameters->input_bytes(),
                                  symbol_pass_thread_limit);
  if (threads == 1) {
    for (Relobj* object : relobjs)
      index = object->do_finalize_local_symbols(index, uint64_t{index} * entsize, symtab);
  } else {
    std::vector<unsigned> first(relobjs.size());
    run_for_each_index(relobjs.size(), threads,
                       [&](size_t i) { first[i] = relobjs[i]->do_compute_local_values(); });
    // Turns the counts into starting indexes. With `index` at 5 and counts of 3, 0 and 4, the
    // starts become 5, 8 and 8, and `index` ends at 12.
    for (unsigned& f : first) {
      unsigned entries = f;
      f = index;
      index += entries;
    }
    run_for_each_index(relobjs.size(), threads, [&](size_t i) {
      unsigned end =
          relobjs[i]->do_assign_local_symbol_indexes(first[i], uint64_t{first[i]} * entsize);
      // An object has to use exactly the indexes counted for it. One more would overwrite the
      // first symbol of the next object, and one less would leave a hole.
      vantor_assert(end == (i + 1 < relobjs.size() ? first[i + 1] : index));
    });
  }
  // The globals of .dynsym follow its locals; forced-local globals with an
  // entry are written by the symbol table too.
  uint64_t dynoff = 0;
  unsigned first_dynamic = 0, dynamic_count = 0;
  if (dynsym_section_ != nullptr) {
    // Forced-local globals stand right before the true globals in `.dynsym`, and the symbol table
    // writes both, so its range starts that many entries earlier. With the first global at 10 and
    // 2 forced locals it starts at 8.
    first_dynamic = first_dynamic_global_ - forced_local_dynsyms_;
    dynamic_count = dynsym_count_ - first_dynamic;
    dynoff = dynsym_data_->offset() + uint64_t{first_dynamic} * entsize;
    uint64_t local_off = dynsym_data_->offset() + uint64_t{first_local_dynsym_} * entsize;
    for (Relobj* object : objects->relobjs())
      local_off += uint64_t{object->do_set_local_dynsym_offset(local_off)} * entsize;
  }
  // The table's file offset is known once the sections outside the
  // segments are placed; the globals are placed relative to it until then.
  unsigned local_index = index;
  // The two indexes can part here: `local_index` may move past globals that became local, while
  // `index` still marks where the symbol table's own entries begin.
  uint64_t end = symtab->finalize(&local_index, uint64_t{index} * entsize, dynoff, first_dynamic,
                                  dynamic_count, symbol_names_.get());
  symbol_names_->assign_offsets();
  dynamic_names_->assign_offsets();
  first_global_index_ = index;
  // Symbol values and dynamic names are needed even without `.symtab`, so --strip-all leaves no
  // earlier than this. symtab_section_ stays null, which the writing code tests.
  if (options.strip_all()) return;
  owned_data_.push_back(std::make_unique<Output_data_space>(end, is32 ? 4 : 8, "** symtab"));
  symtab_section_ = create_output_section(".symtab", elf::SHT_SYMTAB, 0, SO_UNSET, false);
  symtab_section_->add_output_section_data(owned_data_.back().get());
  symtab_section_->set_entsize(entsize);
  // ELF keeps here the index of the first symbol that is not local, so forced-local globals have
  // to be counted in.
  symtab_section_->set_info(local_index);
  owned_data_.push_back(std::make_unique<Output_data_string_table>(symbol_names_.get()));
  Output_section* strtab = create_output_section(".strtab", elf::SHT_STRTAB, 0, SO_UNSET, false);
  strtab->add_output_section_data(owned_data_.back().get());
  for (Output_section* os : relocatable_reloc_sections_) os->set_link_section(symtab_section_);
  // With the section name table and itself, some section will have an
  // index of SHN_LORESERVE or more: the symbols' real indexes go here.
  if (section_list_.size() + 2 >= elf::SHN_LORESERVE) {
    // The table has one 4-byte word per symbol. With 24-byte entries and 2400 bytes of symbols,
    // that is 100 * 4 = 400 bytes.
    owned_data_.push_back(
        std::make_unique<Output_data_space>(end / entsize * 4, 4, "** symtab xindex"));
    symtab_shndx_data_ = owned_data_.back().get();
    Output_section* xindex =
        create_output_section(".symtab_shndx", elf::SHT_SYMTAB_SHNDX, 0, SO_UNSET, false);
    xindex->add_output_section_data(symtab_shndx_data_);
    xindex->set_link_section(symtab_section_);
    xindex->set_entsize(4);
  }
}

template <int size, bool big>
void Output_layout::write_symbols(Input_object_list* objects, Output_image_file* of) {
  if (symtab_section_ == nullptr && dynsym_section_ == nullptr) return;
  uint64_t symtab_offset = symtab_section_ != nullptr ? symtab_section_->offset() : 0;
  // Each object writes its own slice of the tables, so objects go side by
  // side; the objects of one file (archive members) stay on one thread,
  // since they read through the same file's views.
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  String_intern_pool* dynpool = dynpool_ != nullptr ? dynpool_.get() : dynamic_names_.get();
  auto write_locals = [&](size_t i) {
    static_cast<Sized_relobj_file<size, big>*>(relobjs[i])->write_local_symbols(
        of, symbol_names_.get(), dynpool, &symtab_xindex_, &dynsym_xindex_, symtab_offset);
  };
  // The threads are counted over objects first, since grouping by file is worth its cost just when
  // more than one will run. The count is then taken again for the groups, of which there may be
  // fewer.
  if (step_thread_count(Thread_phase::final, relobjs.size(), parameters->input_bytes()) == 1) {
    for (size_t i = 0; i < relobjs.size(); ++i) write_locals(i);
  } else {
    std::vector<std::vector<size_t>> groups = objects_by_file(relobjs);
    int threads = step_thread_count(Thread_phase::final, groups.size(), parameters->input_bytes());
    run_for_each_index(groups.size(), threads, [&](size_t g) {
      for (size_t i : groups[g]) write_locals(i);
    });
  }
  symtab_->write_globals(symbol_names_.get(), dynpool_.get(), &symtab_xindex_, &dynsym_xindex_,
                         of);
}

// Section symbols: local, STT_SECTION, valued at the section's address (0
// in relocatable output).
template <int size, bool big>
void Output_layout::write_section_symbols(Output_image_file* of) {
  using Records = elf::Records<size, big>;
  constexpr unsigned entsize = elf::Sizes<size>::sym;
  bool relocatable = parameters->options().relocatable();
  auto write_section_symbol = [&](const Output_section* os, uint64_t base, unsigned index,
                                  Output_symtab_xindex* xindex) {
    elf::Sym sym{};
    sym.st_value = relocatable ? 0 : os->address();
    sym.st_info = elf::elf_st_info(elf::STB_LOCAL, elf::STT_SECTION);
    sym.st_shndx = static_cast<uint16_t>(os->out_shndx());
    // The field has 16 bits and its top values are reserved. A larger index goes to the extended
    // table under the symbol's own number, and the field says to look there; the truncated value
    // set above is replaced.
    if (os->out_shndx() >= elf::SHN_LORESERVE) {
      xindex->add(index, os->out_shndx());
      sym.st_shndx = elf::SHN_XINDEX;
    }
    Records::put_sym(of->get_output_view(base + uint64_t{index} * entsize, entsize), sym);
  };
  if (symtab_section_ != nullptr)
    for (const Output_section* os : section_symbols_)
      write_section_symbol(os, symtab_section_->offset(), os->symtab_index(), &symtab_xindex_);
  if (dynsym_section_ != nullptr)
    for (const Output_section* os : dynamic_section_symbols_)
      write_section_symbol(os, dynsym_data_->offset(), os->dynsym_index(), &dynsym_xindex_);
}

void Output_layout::write_xindex(const Output_symtab_xindex& xindex, const Output_data* data,
                                 Output_image_file* of) const {
  if (data == nullptr) return;
  uint64_t size = data->data_size();
  unsigned char* p = of->get_output_view(data->offset(), size);
  elf::Byte_order order{parameters->target().is_big_endian()};
  for (const auto& [symndx, shndx] : xindex.entries()) {
    // Each symbol owns the word at four times its index, so symbol 70000 goes to byte 280000. An
    // entry past the end would mean that the table was sized for fewer symbols than were written.
    if (uint64_t{symndx} * 4 + 4 > size) report_internal_error(__FILE__, __LINE__, "write_xindex");
    order.w32(p + uint64_t{symndx} * 4, shndx);
  }
}

// One layout pass of the segments: the headers placed, the segments
// sorted and given their addresses and offsets.  Returns the offset after
// the last segment.
uint64_t Output_layout::relaxation_loop_body(unsigned* shndx_out) {
  const General_options& options = parameters->options();
  unsigned shndx = *shndx_out;
  uint64_t offset;
  bool binary = options.oformat_kind() == OBJECT_FORMAT_BINARY;
  // Raw binary output carries no headers, so no segment has to hold them.
  Program_segment* header_segment = binary ? nullptr : find_first_load_seg();
  // A segment fixed by --section-start below the one that would hold the
  // headers (a writable .got below the text, say) comes first in the file:
  // the headers go in front of it, so that a load segment still covers
  // them and the program headers.
  if (header_segment != nullptr) {
    std::stable_sort(segment_list_.begin(), segment_list_.end(), segment_precedes);
    for (Program_segment* seg : segment_list_) {
      // Just the first load segment of the sorted list matters, as the headers stand at the start
      // of the file; hence the break at the end of the body.
      if (seg->type() != elf::PT_LOAD) continue;
      if (seg != header_segment && seg->are_addresses_set() && seg->output_section_count() != 0)
        header_segment = seg;
      break;
    }
  }
  if (header_segment != nullptr && header_segment->are_addresses_set()) {
    // Room for the headers below a fixed address, in the same page.
    uint64_t need = elf::Sizes<32>::ehdr;
    need = parameters->target().get_size() == 32 ? elf::Sizes<32>::ehdr : elf::Sizes<64>::ehdr;
    need += uint64_t{parameters->target().get_size() == 32 ? elf::Sizes<32>::phdr
                                                           : elf::Sizes<64>::phdr} *
            segment_list_.size();
    uint64_t pa = header_segment->paddr();
    // `d` reaches back to a page start with room for the headers. With 6 segments in 64-bit
    // output, `need` is 64 + 6 * 56 = 0x190. For a segment at 0x10200 and 0x1000 pages, `d` is
    // 0x200: the segment now starts at 0x10000, and 0x70 bytes of filler stand between the headers
    // and the first section.
    uint64_t d = pa - ((pa - need) / page_size() * page_size());
    if (pa >= need && header_segment->vaddr() >= d) {
      header_segment->set_addresses(header_segment->vaddr() - d, pa - d);
      if (d > need) {
        // The filler goes in before the headers do, and so ends up behind them. It belongs to this
        // pass alone, and reset_for_relaxation_pass frees it.
        pass_output_data_.push_back(std::make_unique<Output_data_zero_fill>(d - need, 1));
        header_segment->add_initial_output_data(pass_output_data_.back().get());
      }
    } else {
      // A dynamic loader finds the program headers only inside a load
      // segment: without room for them the output could not run.
      if (segment_by_type_and_flags(elf::PT_PHDR, 0, 0) != nullptr)
        link_error(_("no room for the file and program headers below address 0x%llx"),
                   static_cast<unsigned long long>(header_segment->vaddr()));
      header_segment = nullptr;
    }
  }
  // The headers have to begin on a page. A -Ttext address inside a page leaves them outside the
  // segment.
  if (options.given_Ttext() && options.Ttext() % page_size() != 0) header_segment = nullptr;
  // The headers stay outside the segments when the segment that would
  // hold them has no room below its fixed address.
  std::stable_sort(segment_list_.begin(), segment_list_.end(), segment_precedes);
  // The standard symbols of segments (_end, etext...) find theirs in this order.
  if (symtab_ != nullptr) {
    // The reverse of define_standard_symbols: here just the segment lookup is set. It returns the
    // first match in the list, so the list has to be sorted before this.
    Global_symbol_table::Builtin_lookups lookups{
        nullptr,
        [](void* layout, uint32_t type, uint32_t set, uint32_t clear) -> Program_segment* {
          return static_cast<Output_layout*>(layout)->segment_by_type_and_flags(type, set,
                                                                                clear);
        },
        this, false};
    symtab_->place_builtin_segment_symbols(lookups);
  }
  for (Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    // The sort may have put another load segment first. The headers lie at the start of the file
    // and can belong to that one alone, so in this case they stay outside.
    if (seg != header_segment) header_segment = nullptr;
    break;
  }
  if (Program_segment* phdr = segment_by_type_and_flags(elf::PT_PHDR, 0, 0))
    phdr->add_initial_output_data(segment_headers_.get());
  if (header_segment != nullptr) {
    // The program headers go in before the file header, so that the file header ends up at the
    // very front, at offset 0.
    header_segment->add_initial_output_data(segment_headers_.get());
    header_segment->add_initial_output_data(file_header_.get());
    offset = 0;
  } else {
    // No segment maps the headers, so they are placed by hand at address 0, one behind the other,
    // and the segments follow them in the file.
    file_header_->set_address_and_offset(0, 0);
    offset = file_header_->data_size();
    offset = align_up(offset, segment_headers_->addralign());
    segment_headers_->set_address_and_offset(0, offset);
    offset += segment_headers_->data_size();
  }
  offset = set_segment_offsets(offset, &shndx);
  *shndx_out = shndx;
  return offset;
}

void Output_layout::save_relaxation_state() {
  if (parameters->debug(DEBUG_RELAXATION)) {
    relaxation_check_ = std::make_unique<Relaxation_state_check>();
    std::vector<const Output_data*> all(section_list_.begin(), section_list_.end());
    all.push_back(file_header_.get());
    all.push_back(segment_headers_.get());
    // Nothing may be placed before the first pass. A value set already would be the same in both
    // passes and hide what the check is meant to find.
    for (const Output_data* d : all)
      if (d != nullptr && (d->is_address_valid() || d->is_offset_valid()))
        report_internal_error(__FILE__, __LINE__, "check_output_data_for_reset_values");
    if (!pass_output_data_.empty())
      report_internal_error(__FILE__, __LINE__, "check_output_data_for_reset_values");
  }
  saved_segment_list_ = segment_list_;
  saved_segments_.clear();
  // Each segment is copied whole beside its pointer. restore_segment_states assigns the copy back
  // into the same object, so tls_segment_, relro_segment_ and other pointers to segments stay
  // good.
  for (Program_segment* seg : segment_list_) saved_segments_.emplace_back(seg, *seg);
  for (Output_section* os : section_list_) os->save_states();
  relaxation_state_saved_ = true;
}

void Output_layout::restore_segment_states() {
  segment_list_ = saved_segment_list_;
  for (auto& [seg, copy] : saved_segments_) *seg = copy;
}

void Output_layout::reset_for_relaxation_pass() {
  // Segments made during the pass, such as one from find_first_load_seg, drop out of the list
  // here. The next pass makes them again if it needs them.
  restore_segment_states();
  for (Output_section* os : section_list_) {
    os->restore_states();
    os->reset_layout_state();
  }
  if (file_header_ != nullptr) file_header_->reset_layout_state();
  if (segment_headers_ != nullptr) segment_headers_->reset_layout_state();
  // The filler goes last: the restored segments no longer refer to it, so nothing is left pointing
  // at freed data.
  pass_output_data_.clear();
}

// To be called when the layout of the last pass stands. The copies describe the state before any
// pass, and no reset is possible without them.
void Output_layout::discard_relaxation_state() {
  for (Output_section* os : section_list_) os->discard_states();
  saved_segments_.clear();
  saved_segment_list_.clear();
  relaxation_state_saved_ = false;
}

// Notes the sections after the first pass. verify_sections compares the second pass with this,
// which shows whether a reset brings back the full starting state.
void Relaxation_state_check::record_sections(const std::vector<Output_section*>& sections) {
  infos_.clear();
  for (const Output_section* os : sections) infos_.push_back(info_of(os));
}

Relaxation_state_check::Section_info Relaxation_state_check::info_of(const Output_section* os) {
  // A value that is not set yet is replaced by 0 or all ones, so unset and set data sizes or
  // offsets compare as different, and nothing is read before it is valid.
  return Section_info{os, os->is_address_valid() ? os->address() : 0,
                      os->is_data_size_valid() ? os->data_size() : ~uint64_t{0},
                      os->is_offset_valid() ? os->offset() : ~uint64_t{0}};
}

void Relaxation_state_check::verify_sections(const std::vector<Output_section*>& sections) const {
  for (size_t i = 0; i < sections.size(); ++i) {
    const Output_section* os = sections[i];
    if (i >= infos_.size()) link_fatal(_("Section_info of %s missing.\n"), os->name().c_str());
    const Section_info& was = infos_[i];
    // Sections are compared by their position in the list, so they have to stand in the same order
    // in both passes.
    if (was.section != os)
      link_fatal(_("Section order changed.  Expecting %s but see %s\n"),
                 was.section->name().c_str(), os->name().c_str());
    Section_info now = info_of(os);
    if (now.address != was.address || now.data_size != was.data_size || now.offset != was.offset)
      link_fatal(_("Section %s changed.\n"), os->name().c_str());
  }
}

uint64_t Output_layout::finalize_layout(Input_object_list* objects, Global_symbol_table* symtab,
                                        Task* task) {
  const General_options& options = parameters->options();
  symtab_ = symtab;
  bool relocatable = options.relocatable();
  // The merged frames and the notes have to be in their sections before the sort, which fixes the
  // order of inputs and may rebuild a section from them.
  attach_eh_frame_data();
  make_note_sections();
  sort_input_sections();
  // The back end's own symbols, then its last sections and dynamic entries
  // (its saved dynamic relocations, its PLT and GOT sizes), come before the
  // dynamic sections.
  parameters->target().define_target_symbols(symtab, this);
  parameters->target().finalize_sections(this, objects, symtab);
  count_local_symbols(objects, task);
  link_stabs_sections();
  // Sections made so far go to their segments; later ones go when made.
  for (Output_section* os : section_list_) {
    if ((os->flags() & elf::SHF_ALLOC) != 0 && !relocatable)
      attach_allocated_section_to_segment(os);
    else
      unattached_.push_back(os);
  }
  // From here on create_output_section attaches what it makes, and choose_output_section_for
  // refuses further input sections in a final link.
  sections_attached_ = true;
  if (is_dynamic_link(objects)) create_dynamic_sections(objects, symtab);
  finish_dynamic_section();
  set_dynamic_symbol_size();
  make_stack_segment();

  file_header_ = std::make_unique<Output_file_header>(this, 0);
  if (!relocatable) segment_headers_ = std::make_unique<Output_segment_headers>(this);

  unsigned shndx = 1;
  uint64_t offset;
  if (relocatable) {
    file_header_->set_address_and_offset(0, 0);
    offset = file_header_->data_size();
    for (Output_section* os : section_list_) {
      // Without segments, allocated sections and groups are placed here in creation order and take
      // the first indexes. The others get their index and offset further down.
      if ((os->flags() & elf::SHF_ALLOC) == 0 && os->type() != elf::SHT_GROUP) continue;
      offset = align_up(offset, os->addralign());
      os->set_address_and_offset(0, offset);
      os->set_out_shndx(shndx++);
      if (os->type() != elf::SHT_NOBITS) offset += os->data_size();
    }
  } else {
    // Relaxation passes: each lays the segments out again from the state
    // saved before the first, until the back end is content.
    const Target& target = parameters->target();
    bool debug = parameters->debug(DEBUG_RELAXATION);
    // The debug check runs two passes even for a target that cannot relax. It compares them and
    // does not call relax().
    bool may_relax = target.can_relax() || debug;
    if (may_relax) save_relaxation_state();
    for (int pass = 1;; ++pass) {
      // Indexes are handed out anew in each pass, starting behind the null header; carrying them
      // over would leave gaps.
      shndx = 1;
      offset = relaxation_loop_body(&shndx);
      if (debug) {
        if (pass == 1) {
          relaxation_check_->record_sections(section_list_);
        } else {
          relaxation_check_->verify_sections(section_list_);
          break;
        }
      } else if (!may_relax || !parameters->target().relax(pass, objects, symtab, this, task)) {
        break;
      }
      // Reached just when another pass follows, so the results of the last pass are kept.
      reset_for_relaxation_pass();
    }
    if (may_relax) discard_relaxation_state();
  }
  // Sections outside the segments live at address 0; local symbols in them
  // read it while the symbol table is made.
  for (Output_section* os : unattached_)
    if (!os->is_address_valid()) os->set_address(0);
  // Script and --defsym symbols take their values before the symbol table
  // reads them.
  if (script_settings_ != nullptr) script_settings_->settle_script_symbols(symtab, this);
  create_symtab_sections(objects, symtab);
  set_dynamic_symbol_values();
  // The section name table holds every name; it is the last section.
  shstrtab_ = create_output_section(".shstrtab", elf::SHT_STRTAB, 0, SO_UNSET, false);
  // Unattached sections, then the section name table, then the headers.
  header_order_.clear();
  std::vector<Output_section*> allocated;
  // Lists the sections as the layout numbered them: load segments in order, in each the file data
  // and then the zero-filled part. The position in header_order_ has to agree with the section's
  // index, or links between sections would point at the wrong header.
  for (Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    for (Output_data* d : seg->data())
      if (d->is_section()) header_order_.push_back(static_cast<Output_section*>(d));
    for (Output_data* d : seg->bss())
      if (d->is_section()) header_order_.push_back(static_cast<Output_section*>(d));
  }
  if (relocatable)
    for (Output_section* os : section_list_)
      if (os->has_out_shndx()) header_order_.push_back(os);
  for (Output_section* os : unattached_) {
    if (os->has_out_shndx()) continue;
    os->set_out_shndx(shndx++);
    header_order_.push_back(os);
  }
  // `.strtab` is created right after `.symtab`, and both are outside the segments, so it has the
  // next index. A section created between the two would break this link.
  if (symtab_section_ != nullptr) symtab_section_->set_link(symtab_section_->out_shndx() + 1);
  // Section names share their tails (".rel.text" holds ".text").
  section_names_ = std::make_unique<String_intern_pool>();
  section_names_->force_suffix_merging();
  for (Output_section* os : header_order_) {
    section_names_->add_cstring(os->name(), true);
    // The name a compressed section takes once compressed.
    if (const auto* c = as_compressed_section(os))
      section_names_->add_cstring(c->compressed_name(), true);
  }
  section_names_->assign_offsets();
  // The table is copied out once all names are in, and `.shstrtab` gets its data before
  // set_section_offsets asks for its size.
  std::vector<unsigned char> names(section_names_->get_strtab_size());
  section_names_->write_to_buffer(names.data(), names.size());
  owned_data_.push_back(std::make_unique<Output_data_const>(std::move(names), 1, "** string table"));
  shstrtab_->add_output_section_data(owned_data_.back().get());
  offset = set_section_offsets(offset);
  // create_symtab_sections placed these symbols relative to a table whose offset was not known; it
  // is since set_section_offsets. They begin first_global_index_ entries into the table.
  if (symtab_section_ != nullptr)
    symtab->set_symtab_file_offset(symtab_section_->offset() +
                                   uint64_t{first_global_index_} * symtab_section_->entsize());
  // Relocation sections link to the symbol table their records index.
  for (Output_section* os : section_list_) {
    if (os->should_link_to_dynsym() && dynsym_section_ != nullptr)
      os->set_link_section(dynsym_section_);
    else if (os->should_link_to_symtab() && symtab_section_ != nullptr)
      os->set_link_section(symtab_section_);
  }
  section_headers_ = std::make_unique<Output_section_headers>(this);
  offset = align_up(offset, section_headers_->addralign());
  section_headers_->set_address_and_offset(0, offset);
  offset += section_headers_->data_size();
  // Read at the end, when the entry symbol has its final value.
  file_header_->set_entry(entry_address(symtab));
  // Compressed sections are not part of this size. write_postprocessing_sections adds them behind
  // the headers and updates it.
  output_size_ = offset;
  return offset;
}

// ---------------------------------------------------------------- map

void Output_layout::print_segments_and_sections(Map_file_writer* writer) const {
  auto print_data = [&](const Output_data* d) { d->print_to_mapfile(writer); };
  for (const Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    for (const Output_data* d : seg->data()) print_data(d);
    for (const Output_data* d : seg->bss()) print_data(d);
  }
  for (const Output_section* os : unattached_) print_data(os);
}

// ---------------------------------------------------------------- writing

void Output_layout::begin_output(Input_object_list* objects, Map_file_writer* map_writer) {
  if (map_writer != nullptr && map_writer->file() != nullptr) {
    map_writer->print_discarded_sections(objects);
    print_segments_and_sections(map_writer);
  }
  const General_options& options = parameters->options();
  output_file_ = std::make_unique<Output_image_file>(options.output());
  Output_image_file& of = *output_file_;
  // For raw binary output this image is just the source from which write_binary copies, so it is
  // not kept as the result.
  if (options.oformat_kind() == OBJECT_FORMAT_BINARY) of.set_is_temporary();
  // The size comes from finalize_layout, which therefore has to run before this.
  of.open(output_size_);
}

void Output_layout::write_symbol_entries(Input_object_list* objects, Output_image_file* of) {
  switch (parameters->size_and_endianness()) {
    case 0: write_symbols<32, false>(objects, of); break;
    case 1: write_symbols<32, true>(objects, of); break;
    case 2: write_symbols<64, false>(objects, of); break;
    default: write_symbols<64, true>(objects, of); break;
  }
}

void Output_layout::write_output_sections(Output_image_file* of) {
  // Zero-filled sections have no bytes in the file. The frame header is left for
  // write_postprocessing_sections, as the frames it reads have to be final.
  for (Output_section* os : section_list_)
    if (os->type() != elf::SHT_NOBITS && os != eh_frame_hdr_section_) os->write(of);
}

void Output_layout::write_data(Output_image_file* of) {
  switch (parameters->size_and_endianness()) {
    case 0: write_section_symbols<32, false>(of); break;
    case 1: write_section_symbols<32, true>(of); break;
    case 2: write_section_symbols<64, false>(of); break;
    default: write_section_symbols<64, true>(of); break;
  }
  file_header_->write(of);
  // Null in -r, which has no program headers.
  if (segment_headers_ != nullptr) segment_headers_->write(of);
}

void Output_layout::write_postprocessing_sections(Output_image_file* of) {
  // The frame header's table reads the frames as relocated.
  if (eh_frame_hdr_section_ != nullptr) eh_frame_hdr_section_->write(of);
  // Compressed sections, now that every input section in them is
  // relocated: they follow the section headers, in header order.
  std::vector<Output_compressed_section*> compressed;
  for (Output_section* os : header_order_)
    if (Output_compressed_section* c = as_compressed_section(os)) compressed.push_back(c);
  if (!compressed.empty()) {
    compress_output_sections(compressed);
    // The compressed sizes are known just now, so the sections go behind the present end of the
    // file. All offsets are set first and the file grows once, before any of them is written. With
    // the end at 1000 and 8-byte alignment, a section of 101 bytes ends at 1101 and the next
    // starts at 1104.
    uint64_t end = of->filesize();
    for (Output_compressed_section* c : compressed) {
      end = align_up(end, c->addralign());
      c->set_file_offset(end);
      end += c->data_size();
    }
    of->resize(end);
    output_size_ = end;
    for (Output_compressed_section* c : compressed) c->write_compressed(of);
  }
  // The extended indexes, whose entries every symbol writer adds; then the
  // header table, last.
  write_xindex(symtab_xindex_, symtab_shndx_data_, of);
  write_xindex(dynsym_xindex_, dynsym_shndx_data_, of);
  section_headers_->write(of);
}

void Output_layout::finish_output(const std::vector<unsigned char>* chunk_digests) {
  Output_image_file& of = *output_file_;
  // The ID goes in before write_binary copies the image, so raw output carries it as well.
  write_build_id(&of, chunk_digests);
  if (parameters->options().oformat_kind() == OBJECT_FORMAT_BINARY)
    write_binary(&of);
  else
    of.finish_and_close();
  output_file_.reset();
}

// The raw memory image of the loadable segments, from the lowest load
// address to the end of the last file bytes.
void Output_layout::write_binary(Output_image_file* image) {
  // The start values are reversed on purpose: the first segment sets both. With no segment that
  // has file bytes, `low` stays above `high` and the file gets size 0.
  uint64_t low = ~uint64_t{0}, high = 0;
  for (const Program_segment* s : segment_list_) {
    if (s->type() != elf::PT_LOAD || s->filesz() == 0) continue;
    low = std::min(low, s->paddr());
    high = std::max(high, s->paddr() + s->filesz());
  }
  Output_image_file out(parameters->options().output());
  out.open(low <= high ? high - low : 0);
  for (const Program_segment* s : segment_list_) {
    if (s->type() != elf::PT_LOAD || s->filesz() == 0) continue;
    // A segment's place in the file is its distance from the lowest load address. With segments at
    // 0x8000 (0x100 bytes) and 0x9000 (0x20 bytes), the file has 0x1020 bytes and the second
    // starts at 0x1000; the gap between them is not written here.
    memcpy(out.get_output_view(s->paddr() - low, s->filesz()),
           image->get_output_view(s->offset(), s->filesz()), s->filesz());
  }
  out.finish_and_close();
}

}  // namespace vantor
