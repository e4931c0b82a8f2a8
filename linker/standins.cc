// STAND-INS for the layout, the section passes and the
// script reader (see standins.h).
#include "standins.h"

#include <zlib.h>

#include <cctype>
#include <cstring>

#include "archive.h"
#include "cmdline.h"
#include "demangle.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "mapfile.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "plugin.h"
#include "readsyms.h"
#include "target.h"
#include "workqueue.h"

namespace vantor {

// ---------------------------------------------------------------- layout

uint64_t Output_section::add_input(Relobj* object, unsigned shndx, uint64_t size,
                                   uint64_t align) {
  if (align > 1) size_ = (size_ + align - 1) / align * align;
  uint64_t offset = size_;
  size_ += size;
  inputs_.push_back(Input{object, shndx, offset});
  return offset;
}

Output_section* Output_layout::get_section(const char* name, uint32_t type, uint64_t flags) {
  auto p = by_name_.find(name);
  if (p != by_name_.end()) return p->second;
  sections_.push_back(std::make_unique<Output_section>(name, type, flags,
                                                       static_cast<unsigned>(sections_.size() + 1)));
  Output_section* os = sections_.back().get();
  by_name_[name] = os;
  return os;
}

Output_section* Output_layout::find_section(const std::string& name) const {
  auto p = by_name_.find(name);
  return p == by_name_.end() ? nullptr : p->second;
}

template <int size, bool big>
Output_section* Output_layout::place_input_section(Relobj* object, unsigned shndx,
                                                   const char* name, const elf::Shdr& shdr,
                                                   unsigned, unsigned, int64_t* offset) {
  const General_options& options = parameters->options();
  *offset = 0;
  bool relocatable = options.relocatable();
  if ((options.strip_debug() || options.strip_all()) && (shdr.sh_flags & elf::SHF_ALLOC) == 0 &&
      strncmp(name, ".debug", 6) == 0)
    return nullptr;
  if ((shdr.sh_flags & elf::SHF_EXCLUDE) != 0 && !relocatable) return nullptr;
  switch (shdr.sh_type) {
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
    case elf::SHT_STRTAB:
      if (strcmp(name, ".dynstr") == 0 || strcmp(name, ".strtab") == 0 ||
          strcmp(name, ".shstrtab") == 0)
        return nullptr;
      break;
    default: break;
  }
  // Sections of the same name go together; no script decides yet.
  std::string out_name = name;
  if (!relocatable) {
    static const char* const prefixes[] = {".text.", ".rodata.", ".data.", ".bss.",
                                           ".tdata.", ".tbss."};
    for (const char* p : prefixes)
      if (strncmp(name, p, strlen(p)) == 0) out_name.assign(p, strlen(p) - 1);
  }
  Output_section* os = get_section(out_name.c_str(), shdr.sh_type, shdr.sh_flags);
  *offset = static_cast<int64_t>(os->add_input(object, shndx, shdr.sh_size, shdr.sh_addralign));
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

Output_section* Output_layout::layout_eh_frame(Relobj*, unsigned, const elf::Shdr& shdr,
                                               int64_t* offset) {
  // Frames are merged into one section: no plain offset.
  *offset = -1;
  return get_section(".eh_frame", shdr.sh_type, shdr.sh_flags);
}

Output_section* Output_layout::layout_reloc(Relobj*, unsigned, const elf::Shdr& shdr,
                                            Output_section* target) {
  std::string name = (shdr.sh_type == elf::SHT_RELA ? ".rela" : ".rel") + target->name();
  return get_section(name.c_str(), shdr.sh_type, 0);
}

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
  const General_options& options = parameters->options();
  if (seen) {
    if ((flags & elf::SHF_EXECINSTR) != 0) {
      executable_stack_ = true;
      if (options.warn_execstack())
        link_warning(_("%s: requires executable stack"), object->name().c_str());
    }
  } else {
    stack_note_missing_ = true;
    if (options.warn_execstack() && parameters->target_valid() &&
        parameters->target().description().stack_executable_by_default)
      link_warning(_("%s: missing .note.ZOV-stack section implies executable stack"),
                   object->name().c_str());
  }
}

void map_report_include_archive_member(Map_file_writer* writer, const std::string& member,
                                       const Global_symbol* symbol, const std::string& why) {
  if (writer->file() == nullptr) return;
  fprintf(writer->file(), "%s\n                              %s\n", member.c_str(),
          symbol != nullptr ? symbol->name() : why.c_str());
}

// ---------------------------------------------------------------- passes

uint64_t read_zlib_header_size(const unsigned char* contents, uint64_t size) {
  if (contents == nullptr || size < 12 || memcmp(contents, "ZLIB", 4) != 0)
    return ~uint64_t{0};
  return elf::Big::r64(contents + 4);
}

bool decompress_input_section(const unsigned char* contents, uint64_t size, unsigned char* out,
                              uint64_t out_size, int elfsize, bool big_endian, uint64_t flags) {
  if (contents == nullptr) return false;
  uint64_t skip;
  if ((flags & elf::SHF_COMPRESSED) != 0) {
    skip = elfsize == 32 ? 12 : 24;
    if (size < skip) return false;
    uint32_t type = big_endian ? elf::Big::r32(contents) : elf::Little::r32(contents);
    if (type != elf::ELFCOMPRESS_ZLIB) return false;
  } else {
    if (read_zlib_header_size(contents, size) == ~uint64_t{0}) return false;
    skip = 12;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  uint64_t in_left = size - skip, out_left = out_size;
  z.next_in = const_cast<unsigned char*>(contents + skip);
  z.next_out = out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    uInt in_chunk = in_left > (1u << 30) ? (1u << 30) : static_cast<uInt>(in_left);
    uInt out_chunk = out_left > (1u << 30) ? (1u << 30) : static_cast<uInt>(out_left);
    z.avail_in = in_chunk;
    z.avail_out = out_chunk;
    rc = inflate(&z, Z_FINISH);
    in_left -= in_chunk - z.avail_in;
    out_left -= out_chunk - z.avail_out;
    if (rc == Z_BUF_ERROR && (in_left == 0 || out_left == 0)) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && out_left == 0;
}

}  // namespace vantor
