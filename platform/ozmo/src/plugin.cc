// The "plugin" target: a plugin named with ozmo_plugin_set_plugin is loaded
// on first need and offered every file opened with this target; a file it
// claims takes the symbols the plugin adds for it, every other file is
// recognised by the ELF targets.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "internal.h"
#include "plugin-api/plugin_interface.h"

using namespace ozmo_impl;

namespace {

// What one load attempt leaves behind. onload fills the hooks through the register functions
// below, and plugin_object_p later calls claim_file for a file being recognised. A non-null handle
// means onload succeeded; tried with a null handle means the attempt failed and is not repeated.
struct Loaded_plugin {
  bool tried = false;
  void* handle = nullptr;
  plugin_claim_file_handler claim_file = nullptr;
  plugin_all_symbols_read_handler all_symbols_read = nullptr;
  plugin_cleanup_handler cleanup = nullptr;
};
Loaded_plugin loaded;
std::string plugin_path;
std::string program_name;  // the calling program, as it named itself

// The file being offered: the only one add_symbols accepts.
ozmo* offered = nullptr;

// Called by the plugin from inside onload, as are the two functions after it; each just stores a
// hook, so a second registration replaces the first.
int register_claim_file(plugin_claim_file_handler h) {
  loaded.claim_file = h;
  return PLUGIN_STATUS_OK;
}
int register_all_symbols_read(plugin_all_symbols_read_handler h) {
  loaded.all_symbols_read = h;
  return PLUGIN_STATUS_OK;
}
int register_cleanup(plugin_cleanup_handler h) {
  loaded.cleanup = h;
  return PLUGIN_STATUS_OK;
}

// Called back by the plugin while its claim_file hook runs. The handle is the ozmo pointer that
// plugin_object_p put in file.handle, and it is accepted only while that same file is on offer.
int add_symbols(void* handle, int count, const Plugin_symbol* syms) {
  ozmo* ofile = static_cast<ozmo*>(handle);
  if (!ofile || ofile != offered) return PLUGIN_STATUS_BAD_HANDLE;
  if (count < 0 || (count > 0 && !syms)) return PLUGIN_STATUS_ERROR;
  // Definitions need a section to belong to. An existing .text is reused, otherwise one is made at
  // the first definition, so a file with only undefined or common symbols gains no section.
  ozmo_section* text = nullptr;
  for (ozmo_section* s = ofile->sections; s; s = s->next)
    if (strcmp(s->name, ".text") == 0) text = s;
  for (int i = 0; i < count; ++i) {
    const Plugin_symbol& p = syms[i];
    if (!p.name) return PLUGIN_STATUS_ERROR;
    ozmo_symbol* y = elf_make_empty_symbol(ofile);
    // Name and version are copied into the file's pool, so the symbol does not depend on the
    // plugin keeping its strings.
    y->name = pool_strdup(ofile, p.name, strlen(p.name));
    y->elf.st_other = static_cast<unsigned char>(p.visibility & 3);
    y->elf.size = p.size;
    if (p.version) ozmo_set_symbol_version(y, pool_strdup(ofile, p.version, strlen(p.version)));
    switch (p.def) {
      case PLUGIN_SYMBOL_DEF:
      case PLUGIN_SYMBOL_WEAK_DEF:
        if (!text) text = new_section(ofile, ".text", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_CODE);
        y->section = text;
        y->flags = p.def == PLUGIN_SYMBOL_DEF ? OZMO_SYM_GLOBAL : OZMO_SYM_WEAK;
        break;
      case PLUGIN_SYMBOL_UNDEF:
      case PLUGIN_SYMBOL_WEAK_UNDEF:
        y->section = ozmo_und_section_ptr;
        y->flags = p.def == PLUGIN_SYMBOL_WEAK_UNDEF ? OZMO_SYM_WEAK : OZMO_SYM_NO_FLAGS;
        break;
      case PLUGIN_SYMBOL_COMMON:
        y->section = ozmo_com_section_ptr;
        // A common symbol has no address yet, so its value carries its size, as in the
        // section-based symbol model.
        y->value = p.size;
        y->flags = OZMO_SYM_GLOBAL;
        break;
      default:
        return PLUGIN_STATUS_ERROR;
    }
    // A symbol is listed only once it is complete. An error return keeps the earlier ones of this
    // call listed until plugin_object_p clears the list.
    ofile->in->plugin_symbols.push_back(y);
  }
  return PLUGIN_STATUS_OK;
}

int message(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  (void)level;  // every level is reported alike; the caller decides what follows
  report_error_v(format ? format : "", ap);
  va_end(ap);
  return PLUGIN_STATUS_OK;
}

// Loads the plugin once; false (after saying why, once) when there is none to use.
bool load_plugin() {
  // Later calls repeat the first outcome without loading or reporting again, until
  // ozmo_plugin_set_plugin resets the state.
  if (loaded.tried) return loaded.handle != nullptr;
  loaded.tried = true;
  if (plugin_path.empty()) return false;
  void* h = dlopen(plugin_path.c_str(), RTLD_NOW);
  if (!h) {
    report_error("%s: failed to load plugin: %s", plugin_path.c_str(), dlerror());
    return false;
  }
  auto onload = reinterpret_cast<plugin_onload>(dlsym(h, "onload"));
  if (!onload) {
    report_error("%s: not a plugin: no onload", plugin_path.c_str());
    dlclose(h);
    return false;
  }
  // Entry 0 is the interface version, 1 to 5 are the callbacks and 6 ends the list; a further
  // callback needs a larger array and the end entry moved.
  Plugin_transfer_entry tv[7];
  auto put = [&tv](int i, int tag, void* ptr) {
    tv[i].tag = tag;
    tv[i].u.ptr = ptr;
  };
  tv[0].tag = PLUGIN_TAG_API_VERSION;
  tv[0].u.val = 1;
  put(1, PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK, reinterpret_cast<void*>(register_claim_file));
  put(2, PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK, reinterpret_cast<void*>(register_all_symbols_read));
  put(3, PLUGIN_TAG_REGISTER_CLEANUP_HOOK, reinterpret_cast<void*>(register_cleanup));
  put(4, PLUGIN_TAG_ADD_SYMBOLS, reinterpret_cast<void*>(add_symbols));
  put(5, PLUGIN_TAG_MESSAGE, reinterpret_cast<void*>(message));
  tv[6].tag = PLUGIN_TAG_END;
  tv[6].u.val = 0;
  if (onload(tv) != PLUGIN_STATUS_OK) {
    report_error("%s: plugin failed to load", plugin_path.c_str());
    // The hooks may already be registered and point into the library, so they are dropped before
    // it is closed. The true keeps tried set, which prevents another attempt.
    loaded = Loaded_plugin{true};
    dlclose(h);
    return false;
  }
  loaded.handle = h;
  return true;
}

// A descriptor the plugin reads the file through: the file itself where
// its bytes lie in it as they are, else a memory copy of them.
int descriptor_for(ozmo* ofile, int64_t* offset) {
  // A member of an ordinary archive is read through the archive at its origin, so a member at 68
  // gives offset 68. A thin archive holds no member bytes, so its members are opened as files
  // themselves.
  ozmo* owner = ofile->parent_archive && !ofile->parent_archive->is_thin_archive ? ofile->parent_archive : ofile;
  *offset = owner == ofile ? 0 : static_cast<int64_t>(ofile->origin);
  // The file on disk serves only if this file's bytes come from the very buffer the owner's data
  // starts at; otherwise origin would not locate them there.
  if (owner->filename && ofile->in->bytes && ofile->in->bytes->begin() == owner->in->data) {
    int fd = open(owner->filename, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  *offset = 0;
  int fd = memfd_create("ozmo-plugin-input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  const unsigned char* p = ofile->in->data;
  uint64_t n = ofile->in->size;
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure too, since retrying it could loop for ever.
    if (w <= 0) {
      close(fd);
      return -1;
    }
    p += w;
    n -= static_cast<uint64_t>(w);
  }
  return fd;
}

}  // namespace

void ozmo_plugin_set_program_name(const char* name) { program_name = name ? name : ""; }
// Forgets the previous attempt along with its hooks, so the next file to be recognised loads from
// the new path. Null or an empty path means no plugin.
void ozmo_plugin_set_plugin(const char* path) {
  plugin_path = path ? path : "";
  loaded = Loaded_plugin{};
}
bool ozmo_plugin_target_p(const ozmo_target* target) { return target == &plugin_target; }

namespace ozmo_impl {

// Offers the file to the plugin first, and falls back to the ELF targets if there is no usable
// plugin, no descriptor or no claim. Files being written are not offered.
const ozmo_target* plugin_object_p(ozmo* ofile) {
  if (load_plugin() && loaded.claim_file && !ofile->in->writing) {
    Plugin_input_file file{};
    int64_t offset = 0;
    int fd = descriptor_for(ofile, &offset);
    if (fd >= 0) {
      file.name = ofile->filename;
      file.fd = fd;
      file.offset = offset;
      file.filesize = static_cast<int64_t>(ofile->in->size);
      file.handle = ofile;
      int claimed = 0;
      offered = ofile;
      ofile->in->plugin_symbols.clear();
      int status = loaded.claim_file(&file, &claimed);
      // From here add_symbols refuses this handle, and the descriptor closed next is valid only
      // during the hook.
      offered = nullptr;
      close(fd);
      if (status == PLUGIN_STATUS_OK && claimed) {
        ozmo_set_arch_mach(ofile, ozmo_arch_plugin, 0);
        return &plugin_target;
      }
      // An unclaimed file may still have been given symbols and a .text section; they are removed
      // so that ELF recognition starts from an empty section list.
      ofile->in->plugin_symbols.clear();
      ofile->sections = ofile->section_last = nullptr;
      ofile->section_count = 0;
      ofile->in->by_name.clear();
    }
  }
  return elf_object_p(ofile);
}

bool plugin_named() { return !plugin_path.empty(); }

// Room for the pointers and the closing null: three symbols need four pointers, 32 bytes where a
// pointer takes 8.
long plugin_get_symtab_upper_bound(ozmo* ofile) {
  return static_cast<long>((ofile->in->plugin_symbols.size() + 1) * sizeof(ozmo_symbol*));
}
// The caller provides an array of at least the upper bound's size; the returned count leaves out
// the closing null.
long plugin_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location) {
  size_t n = ofile->in->plugin_symbols.size();
  for (size_t i = 0; i < n; ++i) location[i] = ofile->in->plugin_symbols[i];
  location[n] = nullptr;
  return static_cast<long>(n);
}

}  // namespace ozmo_impl
