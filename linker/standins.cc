// STAND-INS for the symbol table, the layout, the section passes and the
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

// ---------------------------------------------------------------- symbols

std::string Global_symbol::readable_name() const { return demangle_symbol(name_.c_str()); }

void Symbol_warnings::record_warning(const char* name, Object* object, const std::string& text) {
  warnings_.emplace(name, std::make_pair(object, text));
}

const std::pair<Object*, std::string>* Symbol_warnings::find(const std::string& name) const {
  auto p = warnings_.find(name);
  return p == warnings_.end() ? nullptr : &p->second;
}

namespace {
std::string symbol_key(const char* name, const char* version) {
  std::string key(name);
  if (version != nullptr) {
    key += '@';
    key += version;
  }
  return key;
}
}  // namespace

Global_symbol* Global_symbol_table::find_symbol(const char* name, const char* version) const {
  auto p = table_.find(symbol_key(name, version));
  return p == table_.end() ? nullptr : p->second;
}

// Enters one global: a definition replaces an undefined or weak entry, a
// reference never replaces anything.
Global_symbol* Global_symbol_table::add_one(Object* object, bool regular,
                                            const std::string& full_name, const elf::Sym& sym,
                                            unsigned shndx, bool is_ordinary) {
  std::string name = full_name, version;
  bool has_version = false, default_version = false;
  size_t at = full_name.find('@');
  if (at != std::string::npos) {
    name = full_name.substr(0, at);
    default_version = full_name.compare(at, 2, "@@") == 0;
    version = full_name.substr(at + (default_version ? 2 : 1));
    has_version = true;
  }
  std::string key = has_version ? name + "@" + version : name;
  Global_symbol*& slot = table_[key];
  bool defined = !(is_ordinary && shndx == elf::SHN_UNDEF);
  bool weak = elf::elf_st_bind(sym.st_info) == elf::STB_WEAK;
  Global_symbol* s = slot;
  bool was_undefined = s != nullptr && s->is_undefined();
  if (s == nullptr) {
    s = slot = new Global_symbol;
    s->name_ = name;
    s->version_ = version;
    s->has_version_ = has_version;
    order_.push_back(s);
  }
  bool replace = s->object_ == nullptr && s->origin_ == Global_symbol::IS_UNDEFINED;
  if (defined) {
    bool common = !is_ordinary && shndx == elf::SHN_COMMON;
    bool old_common = s->origin_ == Global_symbol::FROM_OBJECT && !s->is_ordinary_ &&
                      s->shndx_ == elf::SHN_COMMON;
    replace = replace || s->is_undefined() || (s->is_weak() && !weak) || (old_common && !common);
  }
  if (replace) {
    s->origin_ = Global_symbol::FROM_OBJECT;
    s->object_ = object;
    s->shndx_ = shndx;
    s->is_ordinary_ = is_ordinary;
    s->binding_ = elf::elf_st_bind(sym.st_info);
    s->visibility_ = sym.st_other & 3;
  }
  if (regular) s->in_reg_ = true;
  if (s->is_undefined() && !was_undefined) ++new_undefined_count_;
  if (default_version) table_.emplace(name, s);
  if (s->is_undefined()) {
    Plugin_registry* plugins = parameters->options().plugin_registry;
    if (plugins != nullptr) plugins->track_undefined_symbol(s);
  }
  return s;
}

template <int size, bool big>
void Global_symbol_table::add_from_relobj(Relobj* object, const unsigned char* symbols,
                                          size_t count, size_t local_count, const char* names,
                                          size_t names_size, std::vector<Global_symbol*>* out,
                                          size_t* defined) {
  *defined = 0;
  for (size_t i = 0; i < count; ++i) {
    elf::Sym sym = elf::Records<size, big>::sym(symbols + i * elf::Sizes<size>::sym);
    if (sym.st_name >= names_size) {
      object->report_error(_("bad global symbol name offset %u at %zu"), sym.st_name,
                           local_count + i);
      continue;
    }
    unsigned shndx = sym.st_shndx;
    bool ordinary = shndx < elf::SHN_LORESERVE;
    if (shndx == elf::SHN_XINDEX)
      shndx = object->resolve_extended_shndx(static_cast<unsigned>(local_count + i), &ordinary);
    Global_symbol* s = add_one(object, true, names + sym.st_name, sym, shndx, ordinary);
    (*out)[i] = s;
    if (!(ordinary && shndx == elf::SHN_UNDEF)) ++*defined;
  }
}

template void Global_symbol_table::add_from_relobj<32, false>(
    Relobj*, const unsigned char*, size_t, size_t, const char*, size_t,
    std::vector<Global_symbol*>*, size_t*);
template void Global_symbol_table::add_from_relobj<32, true>(
    Relobj*, const unsigned char*, size_t, size_t, const char*, size_t,
    std::vector<Global_symbol*>*, size_t*);
template void Global_symbol_table::add_from_relobj<64, false>(
    Relobj*, const unsigned char*, size_t, size_t, const char*, size_t,
    std::vector<Global_symbol*>*, size_t*);
template void Global_symbol_table::add_from_relobj<64, true>(
    Relobj*, const unsigned char*, size_t, size_t, const char*, size_t,
    std::vector<Global_symbol*>*, size_t*);

Global_symbol* Global_symbol_table::add_plugin_symbol(Pluginobj* object, const char* name,
                                                      const char* version,
                                                      const elf::Sym& sym) {
  if (name == nullptr) return nullptr;
  std::string full = version != nullptr ? std::string(name) + "@" + version : name;
  return add_one(object, false, full, sym, sym.st_shndx, sym.st_shndx < elf::SHN_LORESERVE);
}

const char* String_intern_pool::add_cstring(const char* s, bool) {
  vantor_assert(!finished_);
  auto ins = offsets_.emplace(s, 0);
  if (ins.second) order_.push_back(s);
  return ins.first->first.c_str();
}

void String_intern_pool::assign_offsets() {
  offsets_.emplace("", 0);
  size_ = 1;
  for (const std::string& s : order_) {
    if (s.empty()) continue;
    offsets_[s] = size_;
    size_ += s.size() + 1;
  }
  finished_ = true;
}

uint64_t String_intern_pool::offset_of(const char* s) const {
  vantor_assert(finished_);
  auto p = offsets_.find(s);
  vantor_assert(p != offsets_.end());
  return p->second;
}

void String_intern_pool::write_to_buffer(unsigned char* buffer, uint64_t size) const {
  vantor_assert(finished_ && size >= size_);
  memset(buffer, 0, size_);
  for (const auto& p : offsets_) memcpy(buffer + p.second, p.first.c_str(), p.first.size() + 1);
}

// ---------------------------------------------------------------- layout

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

// ---------------------------------------------------------------- scripts

namespace {

// The words of an INPUT(...) or GROUP(...) list; false for anything else.
bool parse_file_list(const std::string& text, bool* is_group, std::vector<std::string>* files) {
  size_t i = 0, n = text.size();
  auto skip = [&]() {
    for (;;) {
      while (i < n && isspace(static_cast<unsigned char>(text[i]))) ++i;
      if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
        size_t end = text.find("*/", i + 2);
        if (end == std::string::npos) return false;
        i = end + 2;
        continue;
      }
      return true;
    }
  };
  auto word = [&]() {
    size_t start = i;
    while (i < n && !isspace(static_cast<unsigned char>(text[i])) && text[i] != '(' &&
           text[i] != ')' && text[i] != ',')
      ++i;
    return text.substr(start, i - start);
  };
  bool any = false;
  while (skip() && i < n) {
    std::string command = word();
    if (command != "INPUT" && command != "GROUP") return false;
    *is_group = *is_group || command == "GROUP";
    if (!skip() || i >= n || text[i] != '(') return false;
    ++i;
    int depth = 1;
    while (depth > 0) {
      if (!skip() || i >= n) return false;
      if (text[i] == ')') {
        --depth;
        ++i;
      } else if (text[i] == ',') {
        ++i;
      } else {
        std::string w = word();
        if (w == "AS_NEEDED") {
          if (!skip() || i >= n || text[i] != '(') return false;
          ++i;
          ++depth;
        } else if (!w.empty()) {
          files->push_back(w);
        } else {
          return false;
        }
      }
    }
    any = true;
  }
  return any;
}

}  // namespace

bool process_input_script(Task_queue* queue, Global_symbol_table* symtab, Output_layout* layout,
                          Path_searcher* searcher, int dirindex, Input_object_list* objects,
                          Map_file_writer* map_writer, Group_archive_list* group,
                          const Input_item* item, Input_file* input, Task_token* next_blocker,
                          bool* used_next_blocker) {
  *used_next_blocker = false;
  File_read& file = input->file();
  uint64_t size = file.filesize();
  if (size > (1u << 20)) return false;
  const unsigned char* p = file.view_bytes(0, 0, size, false, false);
  std::string text(reinterpret_cast<const char*>(p), size);
  if (text.find('\0') != std::string::npos) return false;
  bool is_group = false;
  std::vector<std::string> files;
  if (!parse_file_list(text, &is_group, &files)) return false;
  if (files.empty()) return true;

  auto spec_for = [&](const std::string& name) {
    Input_file_spec spec;
    if (name.compare(0, 2, "-l") == 0) {
      spec.name = name.substr(2);
      spec.kind = INPUT_LIBRARY;
    } else {
      spec.name = name;
      std::string dir = input->file().filename();
      size_t slash = dir.rfind('/');
      spec.extra_search_path = slash == std::string::npos ? "." : dir.substr(0, slash);
    }
    spec.position = item->spec.position;
    spec.serial = item->spec.serial;
    return spec;
  };
  // Items live for the link.
  auto* items = new std::vector<Input_item>;
  if (is_group && group == nullptr) {
    items->emplace_back();
    Input_item& g = items->back();
    g.is_file = false;
    g.group = std::make_unique<Input_group>();
    for (const std::string& f : files) {
      g.group->items.emplace_back();
      g.group->items.back().spec = spec_for(f);
    }
  } else {
    for (const std::string& f : files) {
      items->emplace_back();
      items->back().spec = spec_for(f);
    }
  }
  Task_token* this_blocker = nullptr;
  for (size_t i = 0; i < items->size(); ++i) {
    Task_token* next;
    if (i + 1 == items->size()) {
      next = next_blocker;
    } else {
      next = new Task_token(true);
      next->add_blocker();
    }
    queue->add_priority_task(new Read_symbols(objects, symtab, layout, searcher, dirindex,
                                              map_writer, &(*items)[i],
                                              (*items)[i].is_file ? group : nullptr, nullptr,
                                              this_blocker, next));
    this_blocker = next;
  }
  *used_next_blocker = true;
  return true;
}

}  // namespace vantor
