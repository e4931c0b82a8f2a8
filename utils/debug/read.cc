// Reading an object's debugging information into a model: the stabs of
// its stab section pairs, else the records of an IEEE-695 object's
// ".debug" section, else a COFF object's symbol table.  The last 16 stab
// entries handed on are kept, so that a failure shows what led to it.
//
// STAND-IN: stabs in the symbol tables of a.out objects are not read: the
// object layer reads no a.out objects.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "coff.h"
#include "ieee.h"
#include "stabs.h"
#include "utils-common/common.h"

namespace debug {

namespace {

// One remembered stab entry. The string is a copy, and "used" tells a filled slot from one not yet
// written, since an entry of type 0 with an empty string would otherwise look the same.
struct Saved_entry {
  unsigned type, desc;
  uint64_t value;
  std::string string;
  bool used = false;
};

// A ring in which "next" is both the slot to overwrite and, once the ring is full, the oldest
// entry. After 18 saves next is 2, so dump starts at slot 2 and prints the 3rd to the 18th entry
// in order.
struct Stab_ring {
  Saved_entry slots[16];
  unsigned next = 0;
  void save(unsigned type, unsigned desc, uint64_t value, const char* s) {
    slots[next] = Saved_entry{type, desc, value, s ? s : "", true};
    next = (next + 1) % 16;
  }
  void clear() {
    for (Saved_entry& e : slots) e = Saved_entry{};
    next = 0;
  }
  void dump() const {
    fprintf(stderr, _("Last stabs entries before error:\n"));
    fprintf(stderr, "n_type n_desc n_value  string\n");
    for (unsigned i = 0; i < 16; ++i) {
      const Saved_entry& e = slots[(next + i) % 16];
      if (!e.used) continue;
      const char* name = ozmo_get_stab_name(int(e.type));
      if (name) fprintf(stderr, "%-6s", name);
      else if (e.type == 0) fprintf(stderr, "HdrSym");
      else fprintf(stderr, "%-6d", int(e.type));
      fprintf(stderr, " %-6d %08lx", int(e.desc), (unsigned long)e.value);
      if (e.type) fprintf(stderr, " %s", e.string.c_str());
      fprintf(stderr, "\n");
    }
  }
};

}  // namespace

Model* load_debugging_info(ozmo* file, ozmo_symbol** symbols, long symcount, bool quiet, bool* failed) {
  static const char* const pairs[][2] = {
      {".stab", ".stabstr"}, {"LC_SYMTAB.stabs", "LC_SYMTAB.stabstr"}, {"$DRELM_SYMBOLS$", "$DRELM_STRINGS$"}};
  Model* m = debug_new_handle();
  std::unique_ptr<Stab_reader, void (*)(Stab_reader*)> reader(nullptr, stab_reader_free);
  if (failed) *failed = false;
  // Each failure after this point goes through here, so the model is freed once and the flag is
  // set. The reader is destroyed later, on return; that works because its destructor does not
  // follow its pointers into the model.
  auto fail = [m, failed]() -> Model* {
    if (failed) *failed = true;
    debug_free_handle(m);
    return nullptr;
  };
  bool found = false;
  Stab_ring ring;
  for (const auto& pair : pairs) {
    ozmo_section* stab = ozmo_get_section_by_name(file, pair[0]);
    ozmo_section* str = ozmo_get_section_by_name(file, pair[1]);
    if (!stab || !str) continue;
    std::vector<unsigned char> stabs(stab->size);
    if (stab->size && !ozmo_get_section_contents(file, stab, stabs.data(), 0, stab->size)) {
      fprintf(stderr, "%s: %s: %s\n", ozmo_get_archive_filename(file), pair[0], ozmo_errmsg(ozmo_get_error()));
      return fail();
    }
    // The strings stay alive with the model, which points into them.
    std::string& held = m->string_store.emplace_back(size_t(str->size) + 1, '\0');
    char* strings = held.data();
    if (str->size && !ozmo_get_section_contents(file, str, strings, 0, str->size)) {
      fprintf(stderr, "%s: %s: %s\n", ozmo_get_archive_filename(file), pair[1], ozmo_errmsg(ozmo_get_error()));
      return fail();
    }
    // One reader serves all the section pairs, so include files and undefined tags seen in one
    // pair are still known in the next.
    if (!reader) reader.reset(stab_reader_new(m, file, true, symbols, symcount));
    uint64_t base = 0, next_base = 0;
    size_t count = size_t(stab->size / 12);
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* e = stabs.data() + i * 12;
      uint64_t strx = ozmo_get_32(file, e);
      unsigned type = e[4];
      unsigned desc = unsigned(ozmo_get_16(file, e + 6));
      uint64_t value = ozmo_get_32(file, e + 8);
      // A type 0 entry heads a unit and its value is the size of that unit's strings. With headers
      // of 100 and 40, the first unit's offsets count from 0, the second's from 100, and a third
      // would start at 140.
      if (type == 0) {
        base = next_base;
        next_base += value;
        continue;
      }
      // An offset equal to the section size is refused too. A string that runs to the section's
      // last byte still ends, because the buffer has one extra zero byte.
      if (base + strx >= str->size) {
        fprintf(stderr, _("%s: %s: stab entry %ld is corrupt, strx = 0x%x, type = %d\n"), ozmo_get_archive_filename(file),
                pair[0], long(i), unsigned(strx), int(type));
        continue;
      }
      const char* s = strings + base + strx;
      std::string joined;
      bool is_joined = false;
      // A string ending in a backslash continues in the next entry, of which only the string
      // offset is used. The type, desc and value stay those of the first entry, and i moves past
      // each entry taken in.
      while (*s && s[strlen(s) - 1] == '\\' && i + 1 < count) {
        uint64_t next_strx = ozmo_get_32(file, stabs.data() + (i + 1) * 12);
        std::string head = is_joined ? joined : std::string(s);
        head.pop_back();
        ++i;
        if (base + next_strx >= str->size) {
          fprintf(stderr, _("%s: %s: stab entry %ld is corrupt\n"), ozmo_get_archive_filename(file), pair[0], long(i));
          joined = head;
          is_joined = true;
          break;
        }
        joined = head + (strings + base + next_strx);
        is_joined = true;
        s = joined.c_str();
      }
      // The joined text is a local, while the reader may hand a string on to the model as it
      // stands (N_SOL does), so it is first saved in the model.
      if (is_joined) s = debug_save_string(m, joined.data(), joined.size());
      // Saved before it is read, so that the entry that fails is the last one in the dump.
      ring.save(type, desc, value, s);
      if (!read_stab_entry(*reader, type, desc, value, s)) {
        ring.dump();
        return fail();
      }
    }
    ring.clear();
    found = true;
  }
  // Runs once after all the pairs: a tag left undefined in one may be defined in a later one.
  if (reader && !stab_reader_finish(*reader)) return fail();
  if (!found && ozmo_get_flavour(file) == ozmo_target_ieee_flavour) {
    if (ozmo_section* debug = ozmo_get_section_by_name(file, ".debug")) {
      std::vector<unsigned char> bytes(debug->size);
      if (debug->size && !ozmo_get_section_contents(file, debug, bytes.data(), 0, debug->size)) {
        fprintf(stderr, "%s: .debug: %s\n", ozmo_get_archive_filename(file), ozmo_errmsg(ozmo_get_error()));
        return fail();
      }
      if (!ieee_read_debug_section(m, file, bytes.data(), bytes.size())) return fail();
      found = true;
    }
  }
  if (!found && ozmo_family_coff(file)) {
    if (!read_coff_debugging_info(file, symbols, symcount, m)) return fail();
    found = true;
  }
  if (!found) {
    if (!quiet) report_problem(_("%s: no recognized debugging information"), ozmo_get_archive_filename(file));
    debug_free_handle(m);
    return nullptr;
  }
  return m;
}

}  // namespace debug
