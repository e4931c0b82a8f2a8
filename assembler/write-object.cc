// Handing the assembled sections, symbols and relocations to the
// object-file library, which lays out and writes the ELF file.
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "elf/elf.h"
#include "kesh.h"

// Copies the finished assembly into output_object through the ozmo library: sections first, then
// symbols, relocations and bytes. object_file_write calls it last, once section sizes,
// output_symbols and each section's relocs are settled. Two maps carry the work from step to step:
// lib_section leads from a kesh section to its library section, lib_symbol from a kesh symbol to
// its library symbol. They fix the order, since symbols need library sections, and group
// signatures and relocations need library symbols. section_contents, defined in write.cc, supplies
// the bytes of sections that are not compressed.
std::vector<unsigned char> section_contents(section_ref section);
extern std::vector<symbol_entry*> output_symbols;

// Returns true whenever it returns: the library failures it checks for end in report_fatal or
// kesh_abort. A relocation that can't be expressed is reported with report_error and left out, and
// writing goes on.
bool ozmo_output_write() {
  ozmo* out = output_object;
  std::unordered_map<const section_info*, ozmo_section*> lib_section;
  auto library_section = [&](section_ref s) -> ozmo_section* {
    if (!s || s == undefined_section) return ozmo_und_section_ptr;
    if (s == absolute_section) return ozmo_abs_section_ptr;
    if (s == common_section) return ozmo_com_section_ptr;
    auto it = lib_section.find(s);
    // A section without an entry in the map falls back to the absolute section, so callers need
    // not test for null.
    return it == lib_section.end() ? ozmo_abs_section_ptr : it->second;
  };

  // Debug compression (the library writes the headers).
  if (options.compress_debug_mode != COMPRESS_DEBUG_NONE) {
    out->flags |= OZMO_COMPRESS;
    if (options.compress_debug_mode == COMPRESS_DEBUG_GABI) out->flags |= OZMO_COMPRESS_GABI;
    // Runs before the loop that copies names, flags and sizes into library sections, which would
    // miss any later change.
    for (section_ref s : section_list) compress_debug(s);
  }
  if (options.elf_stt_common) out->flags |= OZMO_CONVERT_ELF_COMMON | OZMO_USE_ELF_STT_COMMON;

  // Each group section goes just before its first member: readers of the
  // object take a member's group from an earlier section.
  std::vector<section_ref> order;
  {
    // emplace keeps the first group section of each name. A later one with the same name is not
    // matched to members, but is still placed at its own position below.
    std::unordered_map<std::string, section_ref> groups;
    for (section_ref s : section_list)
      if (s->sh_type == elf::SHT_GROUP) groups.emplace(s->group_name, s);
    // Remembers the groups already in the order so that none is added twice. For the list a, G, b
    // with a and b members of G, a pulls G in first, G's own turn is skipped, and the order is G,
    // a, b.
    std::unordered_set<section_ref> placed;
    for (section_ref s : section_list) {
      if (s->has_group && s->sh_type != elf::SHT_GROUP) {
        auto it = groups.find(s->group_name);
        if (it != groups.end() && placed.insert(it->second).second) order.push_back(it->second);
      }
      if (s->sh_type != elf::SHT_GROUP || placed.insert(s).second) order.push_back(s);
    }
  }
  for (section_ref s : order) {
    // Contents are claimed only for a section with a size, or for a group, whose flag word is
    // written below. no_contents is applied last and overrides both.
    uint32_t flags = s->flags;
    if (s->sh_type == elf::SHT_GROUP) flags |= OZMO_SEC_GROUP | OZMO_SEC_HAS_CONTENTS;
    if (s->size && !s->no_contents) flags |= OZMO_SEC_HAS_CONTENTS;
    if (s->no_contents) flags &= ~(OZMO_SEC_HAS_CONTENTS | OZMO_SEC_LOAD);
    ozmo_section* o = ozmo_make_section_anyway_with_flags(out, s->name.c_str(), flags);
    if (!o) report_fatal("can't create section %s: %s", s->name.c_str(), ozmo_errmsg(ozmo_get_error()));
    lib_section[s] = o;
    o->align_log2 = s->align_log2;
    o->elf.sh_type = s->sh_type;
    o->elf.sh_flags = s->sh_flags;
    o->elf.sh_info = s->sh_info;
    o->elf.sh_entsize = s->entsize;
    o->entsize = s->entsize;
    if (s->has_group) ozmo_section_group_of(o)->group_name = ozmo_strdup(out, s->group_name.c_str());
    if (s->sh_type == elf::SHT_GROUP) ozmo_section_group_of(o)->group_name = ozmo_strdup(out, s->group_name.c_str());
    ozmo_set_section_size(o, s->size);
  }
  // A separate loop, because a section may link to one that is created after it.
  for (section_ref s : section_list) {
    ozmo_section* o = lib_section[s];
    if (s->link) o->elf.linked_to = lib_section[s->link];
  }

  // Symbols.
  std::unordered_map<const symbol_entry*, ozmo_symbol*> lib_symbol;
  // One slot more than there are symbols, for the closing null pointer, which count leaves out.
  ozmo_symbol** table = static_cast<ozmo_symbol**>(ozmo_alloc(out, sizeof(ozmo_symbol*) * (output_symbols.size() + 1)));
  unsigned count = 0;
  auto make_symbol = [&](symbol_entry* s) {
    ozmo_symbol* y = ozmo_make_empty_symbol(out);
    y->name = s->name ? ozmo_strdup(out, s->name) : "";
    y->flags = s->object_flags;
    // A symbol defined in a thread-local section is a thread-local object.
    if ((s->section->flags & OZMO_SEC_THREAD_LOCAL) && !sym_is_section_symbol(s)) y->flags |= OZMO_SYM_THREAD_LOCAL;
    y->section = library_section(s->section);
    y->value = sym_is_common(s) ? sym_value(s) : s->output_value;
    y->elf.size = s->elf_size;
    y->elf.st_other = s->st_other;
    ozmo_set_symbol_common_alignment(y, s->common_alignment);
    if (s->target_flags & 4) y->elf.target_internal = 1;
    lib_symbol[s] = y;
    return y;
  };
  for (symbol_entry* s : output_symbols) table[count++] = make_symbol(s);
  table[count] = nullptr;
  if (!ozmo_set_symtab(out, table, count)) kesh_abort();

  for (section_ref s : section_list) {
    // The signature can only be set now that library symbols exist. If its symbol was not written,
    // the signature stays unset.
    if (s->sh_type != elf::SHT_GROUP || !s->group_signature) continue;
    auto it = lib_symbol.find(s->group_signature);
    if (it != lib_symbol.end()) ozmo_section_group_of(lib_section[s])->group_signature = it->second;
  }

  // Relocations.
  for (section_ref s : section_list) {
    if (s->relocs.empty()) continue;
    ozmo_section* o = lib_section[s];
    // One allocation each for the section's pointers, symbol slots and
    // relocation records, not two for every relocation.
    size_t count_in_section = s->relocs.size();
    ozmo_reloc** array = static_cast<ozmo_reloc**>(ozmo_zalloc(out, sizeof(ozmo_reloc*) * count_in_section));
    ozmo_symbol** slots = static_cast<ozmo_symbol**>(ozmo_zalloc(out, sizeof(ozmo_symbol*) * count_in_section));
    ozmo_reloc* records = static_cast<ozmo_reloc*>(ozmo_zalloc(out, sizeof(ozmo_reloc) * count_in_section));
    unsigned n = 0;
    for (const output_reloc& r : s->relocs) {
      symbol_entry* sym = r.symbol;
      // n moves on only when a relocation is stored, so one that is rejected leaves its slot and
      // record to the next and the array has no holes.
      ozmo_symbol** slot = &slots[n];
      auto it = sym ? lib_symbol.find(sym) : lib_symbol.end();
      if (it != lib_symbol.end()) {
        *slot = it->second;
      } else if (sym && (sym_is_section_symbol(sym) || sym->section == absolute_section)) {
        // object_file_write removes the absolute section's symbol from the symbol list, so a
        // relocation against it finds nothing in lib_symbol. It gets a section symbol of its own
        // here, which is not added to the symbol table.
        ozmo_symbol* y = ozmo_make_empty_symbol(out);
        y->flags = OZMO_SYM_SECTION_SYM;
        y->section = library_section(sym->section);
        *slot = y;
      } else {
        report_error("redefined symbol cannot be used on reloc");
        continue;
      }
      ozmo_reloc* rel = &records[n];
      rel->symbol_slot = slot;
      rel->address = r.address;
      rel->addend = (ozmo_vma)r.addend;
      rel->howto = r.howto;
      array[n++] = rel;
    }
    if (n) {
      o->flags |= OZMO_SEC_RELOC;
      ozmo_set_reloc(out, o, array, n);
    }
  }

  // Contents.
  for (section_ref s : section_list) {
    ozmo_section* o = lib_section[s];
    // Just the leading flag word is written here, four bytes holding GRP_COMDAT for a link-once
    // group and zero for others.
    if (s->sh_type == elf::SHT_GROUP) {
      unsigned char flag[4];
      arm_store_number(reinterpret_cast<char*>(flag), s->linkonce ? elf::GRP_COMDAT : 0, 4);
      if (!ozmo_set_section_contents(out, o, flag, 0, 4))
        report_fatal("can't write %ld bytes to section %s of %s because: '%s'", 4L, s->name.c_str(),
                     options.output_file_name, ozmo_errmsg(ozmo_get_error()));
      continue;
    }
    if (!(o->flags & OZMO_SEC_HAS_CONTENTS) || !s->size) continue;
    if (s->is_compressed) {
      // The size set when the section was created came from s->size. It is replaced by the length
      // of the compressed bytes before those are written.
      ozmo_update_compression_header(out, s->compressed.data(), o);
      ozmo_set_section_size(o, s->compressed.size());
      if (!ozmo_set_section_contents(out, o, s->compressed.data(), 0, s->compressed.size()))
        report_fatal("can't write %ld bytes to section %s of %s because: '%s'", (long)s->compressed.size(),
                     s->name.c_str(), options.output_file_name, ozmo_errmsg(ozmo_get_error()));
      continue;
    }
    std::vector<unsigned char> bytes = section_contents(s);
    if (!ozmo_set_section_contents(out, o, bytes.data(), 0, bytes.size()))
      report_fatal("can't write %ld bytes to section %s of %s because: '%s'", (long)bytes.size(), s->name.c_str(),
                   options.output_file_name, ozmo_errmsg(ozmo_get_error()));
  }
  return true;
}
