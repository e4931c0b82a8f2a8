// Stand-in for the link-time-optimisation plugin.  Its intermediate
// representation is an ordinary relocatable ELF object that carries a
// ".marrow.ir" section: the plugin claims such objects (plain files and
// archive members), gives the linker their global symbols from the
// object's own symbol table, and once all symbols are read writes each
// symbol's resolution to the file that -fresolution= names and hands the
// object back as the compiled result (an archive member is first copied
// to a temporary file, removed at cleanup).  Every other file is left to
// the linker.
//
// STAND-IN: no optimisation across files happens; the "compiled" object
// is the claimed one, so a definition the linker resolved elsewhere
// (preempted) stays in it.  Definitions in section groups get no comdat key.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "plugin-api/plugin_interface.h"

namespace {

const char kIrSection[] = ".marrow.ir";

// What the transfer vector gave.
struct Linker {
  plugin_add_symbols add_symbols = nullptr;
  plugin_get_symbols get_symbols = nullptr;     // the newest level offered
  plugin_add_input_file add_input_file = nullptr;
  plugin_message message = nullptr;
  std::string resolution_file;  // -fresolution=
};

struct Claimed {
  void* handle;
  std::string name;  // the input as the linker named it
  std::string object;  // the file handed back
  bool temporary;
  std::vector<Plugin_symbol> syms;
};

Linker linker;
std::vector<Claimed> claimed;

template <typename... A>
void say(int level, const char* format, A... args) {
  if (linker.message) linker.message(level, format, args...);
}

// A relocatable ELF image's global symbols when it carries the IR section;
// false for anything else (or a malformed file, which the linker reads and
// reports itself).
bool ir_symbols(const unsigned char* img, size_t size, std::vector<Plugin_symbol>* out) {
  if (size < elf::EI_NIDENT || memcmp(img, "\177ELF", 4) != 0) return false;
  bool wide = img[elf::EI_CLASS] == elf::ELFCLASS64;
  if (!wide && img[elf::EI_CLASS] != elf::ELFCLASS32) return false;
  elf::Byte_order bo{img[elf::EI_DATA] == elf::ELFDATA2MSB};
  size_t ehsize = wide ? 64 : 52, shentsize = wide ? 64 : 40, symsize = wide ? 24 : 16;
  if (size < ehsize || bo.r16(img + 16) != elf::ET_REL) return false;
  uint64_t shoff = wide ? bo.r64(img + 40) : bo.r32(img + 32);
  size_t shnum = bo.r16(img + (wide ? 60 : 48)), shstrndx = bo.r16(img + (wide ? 62 : 50));
  if (shoff == 0 || shoff > size || size - shoff < shentsize) return false;
  struct Sec {
    uint32_t name, type, link, info;
    uint64_t offset, size;
  };
  auto sec = [&](size_t i) {
    const unsigned char* s = img + shoff + i * shentsize;
    Sec r;
    r.name = bo.r32(s);
    r.type = bo.r32(s + 4);
    r.offset = wide ? bo.r64(s + 24) : bo.r32(s + 16);
    r.size = wide ? bo.r64(s + 32) : bo.r32(s + 20);
    r.link = bo.r32(s + (wide ? 40 : 24));
    r.info = bo.r32(s + (wide ? 44 : 28));
    return r;
  };
  Sec first = sec(0);
  if (shnum == 0) shnum = first.size;
  if (shstrndx == elf::SHN_XINDEX) shstrndx = first.link;
  if (shnum > (size - shoff) / shentsize || shstrndx >= shnum) return false;
  auto inside = [&](const Sec& s) { return s.offset <= size && s.size <= size - s.offset; };
  Sec names = sec(shstrndx);
  if (!inside(names)) return false;
  bool marked = false;
  size_t symtab = 0;
  for (size_t i = 1; i < shnum; ++i) {
    Sec s = sec(i);
    if (s.name < names.size && strncmp(reinterpret_cast<const char*>(img + names.offset + s.name), kIrSection,
                                       names.size - s.name) == 0)
      marked = true;
    if (s.type == elf::SHT_SYMTAB) symtab = i;
  }
  if (!marked) return false;
  if (symtab == 0) return true;  // nothing to tell
  Sec st = sec(symtab);
  if (!inside(st) || st.link >= shnum) return false;
  Sec strs = sec(st.link);
  if (!inside(strs)) return false;
  for (uint64_t k = st.info ? st.info : 1; k < st.size / symsize; ++k) {
    const unsigned char* y = img + st.offset + k * symsize;
    uint32_t name = bo.r32(y);
    unsigned char info = y[wide ? 4 : 12], other = y[wide ? 5 : 13];
    uint16_t shndx = bo.r16(y + (wide ? 6 : 14));
    uint64_t ysize = wide ? bo.r64(y + 16) : bo.r32(y + 8);
    unsigned bind = info >> 4, type = info & 15;
    if (bind != elf::STB_GLOBAL && bind != elf::STB_WEAK && bind != elf::STB_ZOV_UNIQUE) continue;
    if (type == elf::STT_SECTION || type == elf::STT_FILE || name >= strs.size) continue;
    const char* text = reinterpret_cast<const char*>(img + strs.offset + name);
    if (!memchr(text, 0, strs.size - name) || !*text) continue;
    bool weak = bind == elf::STB_WEAK;
    Plugin_symbol p = {};
    p.name = strdup(text);
    if (shndx == elf::SHN_UNDEF) {
      p.def = weak ? PLUGIN_SYMBOL_WEAK_UNDEF : PLUGIN_SYMBOL_UNDEF;
    } else if (shndx == elf::SHN_COMMON) {
      p.def = PLUGIN_SYMBOL_COMMON;
      p.size = ysize;
    } else {
      p.def = weak ? PLUGIN_SYMBOL_WEAK_DEF : PLUGIN_SYMBOL_DEF;
      p.size = ysize;
    }
    // ELF visibility (default, internal, hidden, protected) in the interface's numbering.
    static const int kVisibility[4] = {PLUGIN_VISIBILITY_DEFAULT, PLUGIN_VISIBILITY_INTERNAL,
                                       PLUGIN_VISIBILITY_HIDDEN, PLUGIN_VISIBILITY_PROTECTED};
    p.visibility = kVisibility[other & 3];
    out->push_back(p);
  }
  return true;
}

bool read_all(int fd, int64_t offset, unsigned char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buf + got, size - got, offset + static_cast<int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// A member's bytes in a file of their own.
bool copy_out(const unsigned char* img, size_t size, std::string* path) {
  const char* dir = getenv("TMPDIR");
  std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/marrow-XXXXXX.o";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = mkstemps(name.data(), 2);
  if (fd < 0) return false;
  size_t put = 0;
  while (put < size) {
    ssize_t n = write(fd, img + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  bool ok = close(fd) == 0 && put == size;
  if (!ok) unlink(name.data());
  *path = name.data();
  return ok;
}

int claim_file(const Plugin_input_file* file, int* is_claimed) {
  *is_claimed = 0;
  // Nothing to read, or a file too large to be one of ours: the linker's.
  if (!file || file->filesize < 64 || file->filesize > (int64_t{1} << 30)) return PLUGIN_STATUS_OK;
  std::vector<unsigned char> img(static_cast<size_t>(file->filesize));
  if (!read_all(file->fd, file->offset, img.data(), img.size())) return PLUGIN_STATUS_OK;
  Claimed c{file->handle, file->name ? file->name : "", "", false, {}};
  if (!ir_symbols(img.data(), img.size(), &c.syms)) return PLUGIN_STATUS_OK;
  c.object = c.name;
  if (file->offset != 0) {
    if (!copy_out(img.data(), img.size(), &c.object)) {
      say(PLUGIN_LEVEL_ERROR, "%s: cannot write a temporary object: %s", c.name.c_str(), strerror(errno));
      return PLUGIN_STATUS_ERROR;
    }
    c.temporary = true;
  }
  if (linker.add_symbols &&
      linker.add_symbols(file->handle, static_cast<int>(c.syms.size()), c.syms.data()) != PLUGIN_STATUS_OK)
    return PLUGIN_STATUS_ERROR;
  claimed.push_back(std::move(c));
  *is_claimed = 1;
  return PLUGIN_STATUS_OK;
}

int all_symbols_read() {
  FILE* res = nullptr;
  if (!linker.resolution_file.empty()) {
    res = fopen(linker.resolution_file.c_str(), "w");
    if (!res) {
      say(PLUGIN_LEVEL_ERROR, "cannot write %s: %s", linker.resolution_file.c_str(), strerror(errno));
      return PLUGIN_STATUS_ERROR;
    }
    fprintf(res, "%zu\n", claimed.size());
  }
  int status = PLUGIN_STATUS_OK;
  for (Claimed& c : claimed) {
    if (linker.get_symbols && !c.syms.empty() &&
        linker.get_symbols(c.handle, static_cast<int>(c.syms.size()), c.syms.data()) != PLUGIN_STATUS_OK)
      status = PLUGIN_STATUS_ERROR;
    if (res) {
      fprintf(res, "%s %zu\n", c.name.c_str(), c.syms.size());
      for (const Plugin_symbol& y : c.syms) fprintf(res, "%d %s\n", y.resolution, y.name);
    }
    if (!linker.add_input_file || linker.add_input_file(c.object.c_str()) != PLUGIN_STATUS_OK)
      status = PLUGIN_STATUS_ERROR;
  }
  if (res && fclose(res) != 0) status = PLUGIN_STATUS_ERROR;
  return status;
}

int cleanup() {
  for (Claimed& c : claimed) {
    if (c.temporary) unlink(c.object.c_str());
    for (Plugin_symbol& y : c.syms) free(y.name);
  }
  claimed.clear();
  return PLUGIN_STATUS_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int onload(Plugin_transfer_entry* tv) {
  linker = Linker();
  plugin_get_symbols level1 = nullptr;
  for (Plugin_transfer_entry* p = tv; p && p->tag != PLUGIN_TAG_END; ++p) {
    switch (p->tag) {
      case PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK:
        if (reinterpret_cast<plugin_register_claim_file>(p->u.ptr)(claim_file) != PLUGIN_STATUS_OK)
          return PLUGIN_STATUS_ERROR;
        break;
      case PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK:
        if (reinterpret_cast<plugin_register_all_symbols_read>(p->u.ptr)(all_symbols_read) != PLUGIN_STATUS_OK)
          return PLUGIN_STATUS_ERROR;
        break;
      case PLUGIN_TAG_REGISTER_CLEANUP_HOOK:
        if (reinterpret_cast<plugin_register_cleanup>(p->u.ptr)(cleanup) != PLUGIN_STATUS_OK)
          return PLUGIN_STATUS_ERROR;
        break;
      case PLUGIN_TAG_ADD_SYMBOLS: linker.add_symbols = reinterpret_cast<plugin_add_symbols>(p->u.ptr); break;
      case PLUGIN_TAG_GET_SYMBOLS: level1 = reinterpret_cast<plugin_get_symbols>(p->u.ptr); break;
      case PLUGIN_TAG_GET_SYMBOLS_V2: linker.get_symbols = reinterpret_cast<plugin_get_symbols>(p->u.ptr); break;
      case PLUGIN_TAG_ADD_INPUT_FILE:
        linker.add_input_file = reinterpret_cast<plugin_add_input_file>(p->u.ptr);
        break;
      case PLUGIN_TAG_MESSAGE: linker.message = reinterpret_cast<plugin_message>(p->u.ptr); break;
      case PLUGIN_TAG_OPTION:
        if (p->u.string && strncmp(p->u.string, "-fresolution=", 13) == 0) linker.resolution_file = p->u.string + 13;
        break;
      default:  // versions, names, the driver's other options: nothing to do
        break;
    }
  }
  if (!linker.get_symbols) linker.get_symbols = level1;
  return PLUGIN_STATUS_OK;
}
