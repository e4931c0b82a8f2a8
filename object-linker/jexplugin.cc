// Linker plugins: loading them (--plugin, -plugin-opt), the transfer vector
// their entry point receives, offering input files to their claim-file
// handlers, and their all-symbols-read and cleanup handlers.
#define JEX_SOURCE_NAME "plugin"
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <libintl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "jex.h"
#include "jexlang.h"
#include "plugin-api/plugin_interface.h"
#include "elf/elf.h"
#include "support/alloc.h"

namespace {

struct plugin_option {
  plugin_option* next;
  const char* text;
};

// One loaded plugin, allocated zeroed by register_plugin_file, so a hook that is still null was
// not registered and is skipped. The plugin fills the hooks in through the take_..._hook functions
// while it is being called.
struct plugin_record {
  plugin_record* next;
  const char* name;
  void* handle;
  plugin_option* options;
  // Points at the null link that ends the options list: &options while the list is empty, then the
  // next field of the last option. Options thus reach the plugin in the order they were added.
  plugin_option** options_tail;
  int option_count;
  plugin_claim_file_handler claim_file;
  plugin_all_symbols_read_handler all_symbols_read;
  plugin_cleanup_handler cleanup;
  bool cleanup_done;
};

// The plugins of this link and the one being called.
struct plugin_state {
  plugin_record* first = nullptr;
  // Starts at the struct's own first member, so a plugin_state must not be copied: the copy's tail
  // would still point into the original.
  plugin_record** tail = &first;
  plugin_record* last_loaded = nullptr;
  // Set just around a call into a plugin and null otherwise. The registration hooks take no plugin
  // argument, so this is how they know whose record to write.
  plugin_record* calling = nullptr;
  // The name of a plugin that failed, or a placeholder text for an option given before a plugin
  // was loaded. Nothing clears it, so an earlier failure still makes run_all_symbols_read_hooks
  // return -1.
  const char* failed = nullptr;
  // Set by run_all_symbols_read_hooks. From then on offer_input_to_plugins returns early, so files
  // that plugins add during that stage are not offered for claiming.
  bool claiming_closed = false;
};
plugin_state plugins;

constexpr int kStatusOk = PLUGIN_STATUS_OK, kStatusError = PLUGIN_STATUS_ERROR;

// Every operation but the messenger runs inside a plugin call.
bool in_call() {
  if (!plugins.calling)
    report_message("%P%F: internal error in plugin, a plugin operation outside a plugin call\n");
  return true;
}

int take_claim_file_hook(plugin_claim_file_handler h) {
  in_call();
  plugins.calling->claim_file = h;
  return kStatusOk;
}
int take_all_symbols_read_hook(plugin_all_symbols_read_handler h) {
  in_call();
  plugins.calling->all_symbols_read = h;
  return kStatusOk;
}
int take_cleanup_hook(plugin_cleanup_handler h) {
  in_call();
  plugins.calling->cleanup = h;
  return kStatusOk;
}

// What the linker keeps about a file offered to the plugins: the IR dummy
// that stands for it once claimed, and the plugins' view of its bytes.
struct plugin_input_record {
  ozmo* dummy;
  std::vector<unsigned char> view;
  // Set once the whole range has been read, so a read that failed midway is started over by the
  // next request.
  bool view_read;
  const char* name;
  // Open descriptor, or -1 once it has been closed.
  int fd;
  int64_t offset;
  int64_t filesize;
};

plugin_input_record* record_of(const void* handle) {
  return static_cast<plugin_input_record*>(const_cast<void*>(handle));
}

// Builds the dummy's symbol table from the plugin's list. The table is attached after the loop, so
// an error return partway leaves the dummy without it. A count of 0 is valid even with a null syms
// and gives a table holding the terminator alone.
int accept_plugin_symbols(void* handle, int count, const Plugin_symbol* syms) {
  in_call();
  plugin_input_record* rec = record_of(handle);
  if (!rec || !rec->dummy || count < 0 || (count && !syms))
    return kStatusError;
  ozmo* dummy = rec->dummy;
  ozmo_section* text = ozmo_get_section_by_name(dummy, ".text");
  auto* arr = static_cast<ozmo_symbol**>(ozmo_alloc(dummy, (static_cast<size_t>(count) + 1) * sizeof(ozmo_symbol*)));
  for (int i = 0; i < count; ++i) {
    const Plugin_symbol& p = syms[i];
    ozmo_symbol* y = ozmo_make_empty_symbol(dummy);
    if (!y || !p.name)
      return kStatusError;
    // A versioned symbol is named name@version: foo with version V1 becomes foo@V1. get_symbols
    // builds its lookup name the same way, so the two must change together.
    std::string name = p.version ? std::string(p.name) + "@" + p.version : std::string(p.name);
    char* copy = static_cast<char*>(ozmo_alloc(dummy, name.size() + 1));
    memcpy(copy, name.c_str(), name.size() + 1);
    y->name = copy;
    y->value = 0;
    ozmo_section* def = text;
    // A definition with a comdat key goes in a section named after the key, made on first use and
    // shared by later definitions with that key. Undefined and common symbols ignore the key.
    if (p.comdat_key && (p.def == PLUGIN_SYMBOL_DEF || p.def == PLUGIN_SYMBOL_WEAK_DEF)) {
      std::string key = std::string(".zov.linkonce.t.") + p.comdat_key;
      def = ozmo_get_section_by_name(dummy, key.c_str());
      if (!def) {
        char* kname = static_cast<char*>(ozmo_alloc(dummy, key.size() + 1));
        memcpy(kname, key.c_str(), key.size() + 1);
        def = ozmo_make_section_with_flags(dummy, kname, 0x22811b);
      }
      if (!def)
        return kStatusError;
    }
    switch (p.def) {
      case PLUGIN_SYMBOL_DEF: y->flags = OZMO_SYM_GLOBAL, y->section = def; break;
      case PLUGIN_SYMBOL_WEAK_DEF: y->flags = OZMO_SYM_GLOBAL | OZMO_SYM_WEAK, y->section = def; break;
      case PLUGIN_SYMBOL_UNDEF: y->flags = 0, y->section = ozmo_und_section_ptr; break;
      case PLUGIN_SYMBOL_WEAK_UNDEF: y->flags = OZMO_SYM_WEAK, y->section = ozmo_und_section_ptr; break;
      case PLUGIN_SYMBOL_COMMON:
        // For a common symbol the value field carries the size, as it has no place in a section
        // yet.
        y->flags = OZMO_SYM_GLOBAL, y->section = ozmo_com_section_ptr, y->value = p.size;
        ozmo_set_symbol_common_alignment(y, 1);
        break;
      default:
        return kStatusError;
    }
    // The plugin's visibilities: default, protected, internal, hidden.
    static const unsigned char elf_visibility[] = {elf::STV_DEFAULT, elf::STV_PROTECTED, elf::STV_INTERNAL,
                                                   elf::STV_HIDDEN};
    if (p.visibility < 0 || p.visibility > 3)
      report_message("%P%F: unknown ELF symbol visibility: %d!\n", p.visibility);
    // The plugin's numbers differ from ELF's, hence the table: 1 becomes STV_PROTECTED (3), 2
    // becomes STV_INTERNAL (1) and 3 becomes STV_HIDDEN (2). Visibility takes up the low two bits
    // of st_other, so the others are kept.
    y->elf.st_other = static_cast<unsigned char>((y->elf.st_other & ~3) | elf_visibility[p.visibility]);
    y->elf.size = p.size;
    arr[i] = y;
  }
  arr[count] = nullptr;
  ozmo_set_symtab(dummy, arr, static_cast<unsigned>(count));
  dummy->flags |= HAS_SYMS;
  return kStatusOk;
}

int describe_input_file(const void* handle, Plugin_input_file* file) {
  in_call();
  plugin_input_record* rec = record_of(handle);
  if (!rec || !file)
    return kStatusError;
  file->name = rec->name;
  file->offset = rec->offset;
  file->filesize = rec->filesize;
  file->handle = const_cast<void*>(handle);
  return kStatusOk;
}

// Hands out the file's bytes, reading them on the first request and returning the same buffer
// afterwards. The buffer belongs to the record. After close_input_view the descriptor is -1 and a
// request fails, even if the bytes were read before.
int read_input_view(const void* handle, const void** view) {
  in_call();
  plugin_input_record* rec = record_of(handle);
  if (!rec || rec->fd < 0 || rec->filesize < 0)
    return kStatusError;
  if (!rec->view_read) {
    rec->view.resize(static_cast<size_t>(rec->filesize));
    size_t got = 0;
    while (got < rec->view.size()) {
      // pread may return fewer bytes than asked for, so the loop goes on from got. It also leaves
      // the descriptor's position alone. If the file ends before filesize bytes, n is 0 and the
      // call fails.
      ssize_t n = pread(rec->fd, rec->view.data() + got, rec->view.size() - got, rec->offset + static_cast<off_t>(got));
      if (n <= 0)
        return kStatusError;
      got += static_cast<size_t>(n);
    }
    rec->view_read = true;
  }
  *view = rec->view.data();
  return kStatusOk;
}

int close_input_view(const void* handle) {
  in_call();
  plugin_input_record* rec = record_of(handle);
  // A second release finds -1 and does nothing; the number may by then belong to another open
  // file.
  if (rec && rec->fd >= 0) {
    close(rec->fd);
    rec->fd = -1;
  }
  return kStatusOk;
}

// How the link resolved each symbol of a claimed file.
int get_symbols(const void* handle, int count, Plugin_symbol* syms, int exported_ir_only) {
  in_call();
  plugin_input_record* rec = record_of(handle);
  if (!rec || !rec->dummy || count < 0)
    return kStatusError;
  for (int i = 0; i < count; ++i) {
    Plugin_symbol& p = syms[i];
    std::string name = p.version ? std::string(p.name) + "@" + p.version : std::string(p.name);
    ozmo_link_hash_entry* h = ozmo_link_hash_lookup(link_info.hash, name.c_str(), false, false, true);
    // A common symbol counts as a definition here, so when another file's definition wins it gets
    // 4 or 5, where a reference would get 6, 7 or 8.
    bool def = p.def == PLUGIN_SYMBOL_DEF || p.def == PLUGIN_SYMBOL_WEAK_DEF || p.def == PLUGIN_SYMBOL_COMMON;
    int res = 1;  // undefined
    if (h && (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak ||
              h->type == ozmo_link_hash_common)) {
      // Finds the file whose definition won. Which member of u is filled in depends on the type: a
      // common symbol names its file directly, a defined one through its section. A constant
      // section gives null.
      ozmo* owner = h->type == ozmo_link_hash_common ? h->u.c.abfd
                    : ozmo_is_const_section(h->u.def.section) ? nullptr
                                                              : h->u.def.section->owner;
      if (owner == rec->dummy) {
        // This file's own definition won. The answer is 2 if a regular non-IR file refers to it,
        // else the caller's number if it is visible outside the output, else 3. In a plain
        // executable without export_dynamic, a symbol that no other file names gets 3.
        bool exported = link_info.export_dynamic || link_info.kind == ozmo_link_shared || h->ref_dynamic;
        res = h->non_ir_ref_regular ? 2 : exported ? exported_ir_only : 3;
      } else if (h->def_dynamic && !h->def_regular) {
        res = def ? 4 : 8;
      } else if (owner && owner->ir_dummy) {
        // Another claimed file's definition won. If two claimed files define foo, the losing one
        // is told 5, and a third that merely refers to foo is told 6.
        res = def ? 5 : 6;
      } else {
        res = def ? 4 : 7;
      }
    }
    p.resolution = res;
  }
  return kStatusOk;
}
int get_symbols_for_level_1(const void* handle, int count, Plugin_symbol* syms) {
  // This level has no separate number for an exported symbol that no regular object refers to: it
  // gets 2, as if one did, where level 2 reports 9.
  return get_symbols(handle, count, syms, 2);
}
int get_symbols_for_level_2(const void* handle, int count, Plugin_symbol* syms) {
  return get_symbols(handle, count, syms, 9);
}

int queue_plugin_file(const char* path) {
  in_call();
  // The path is copied, so the statement does not depend on the plugin keeping its string.
  input_file_stmt* s = add_input_file(xstrdup(path), lang_input_plain, nullptr);
  if (!s)
    return kStatusError;
  s->flags |= file_added_by_plugin;
  return kStatusOk;
}
int queue_plugin_library(const char* name) {
  in_call();
  input_file_stmt* s = add_input_file(xstrdup(name), lang_input_library, nullptr);
  if (!s)
    return kStatusError;
  s->flags |= file_added_by_plugin;
  return kStatusOk;
}
int add_plugin_library_path(const char* path) {
  in_call();
  append_search_dir(xstrdup(path), false);
  return kStatusOk;
}

// Works outside a plugin call too, as it does not look at plugins.calling. Text beyond 2047
// characters is cut off, a null format prints as empty text, and a level outside 0 to 2, negative
// ones included, is treated as fatal.
int print_plugin_message(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char text[2048];
  vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  switch (level) {
    case 0:  // information
      print_info("%P: %s\n", text);
      break;
    case 1:  // warning
      report_message("%P: warning: %s\n", text);
      break;
    case 2:  // error
      report_message("%X%P: error: %s\n", text);
      break;
    default:  // fatal
      report_message("%P%F: fatal error: %s\n", text);
      break;
  }
  return kStatusOk;
}

int output_kind() {
  switch (link_info.kind) {
    case ozmo_link_relocatable: return 0;
    case ozmo_link_shared: return 2;
    case ozmo_link_pie: return 3;
    default: return 1;
  }
}

}  // namespace

void register_plugin_file(const char* path) {
  auto* p = static_cast<plugin_record*>(xcalloc(1, sizeof(plugin_record)));
  // Kept by pointer, so the path must outlive the record.
  p->name = path;
  p->options_tail = &p->options;
  // dlopen returns the same handle for an object that is already loaded, so comparing handles
  // below also finds a duplicate named by a different path, such as a symbolic link.
  p->handle = dlopen(path, RTLD_NOW);
  if (!p->handle)
    report_message("%P%F: %s: error loading plugin: %s\n", path, dlerror());
  for (plugin_record* q = plugins.first; q; q = q->next)
    if (q->handle == p->handle) {
      report_message("%P: %s: duplicated plugin\n", path);
      free(p);
      return;
    }
  plugins.last_loaded = p;
  *plugins.tail = p;
  plugins.tail = &p->next;
}

int add_plugin_option(const char* text) {
  // An option belongs to the plugin loaded last, so one that comes before the first plugin has no
  // owner and fails.
  if (!plugins.last_loaded) {
    plugins.failed = gettext("<no plugin>");
    return -1;
  }
  // t serves the test alone; the option is stored with its dashes. After one or two dashes,
  // pass-through= options are accepted and dropped: -pass-through=-lc returns 0 unrecorded, while
  // -O2 is stored as -O2.
  const char* t = text;
  if (*t == '-') {
    ++t;
    if (*t == '-')
      ++t;
    if (strncmp(t, "pass-through=", 13) == 0)
      return 0;
  }
  auto* o = static_cast<plugin_option*>(xcalloc(1, sizeof(plugin_option)));
  o->text = text;
  *plugins.last_loaded->options_tail = o;
  plugins.last_loaded->options_tail = &o->next;
  ++plugins.last_loaded->option_count;
  return 0;
}

const char* failed_plugin_name() { return plugins.failed ? plugins.failed : gettext("<no plugin>"); }

void start_plugins() {
  if (!plugins.first)
    return;
  int most = 0;
  for (plugin_record* p = plugins.first; p; p = p->next)
    most = p->option_count > most ? p->option_count : most;
  // Sized once, for the plugin with the most options: 17 fixed entries, the options and the end
  // tag. If the most is 3, that makes 21 entries, the last for PLUGIN_TAG_END. A new fixed entry
  // below needs the 18 raised as well.
  std::vector<Plugin_transfer_entry> tv(static_cast<size_t>(18 + most));
  size_t n = 0;
  auto val = [&](int tag, int v) { tv[n].tag = tag, tv[n++].u.val = v; };
  auto ptr = [&](int tag, void* v) { tv[n].tag = tag, tv[n++].u.ptr = v; };
  ptr(PLUGIN_TAG_MESSAGE, reinterpret_cast<void*>(print_plugin_message));
  val(PLUGIN_TAG_API_VERSION, 1);
  val(PLUGIN_TAG_LINKER_VERSION, 100);
  val(PLUGIN_TAG_OUTPUT_KIND, output_kind());
  tv[n].tag = PLUGIN_TAG_OUTPUT_NAME, tv[n++].u.string = output_filename;
  ptr(PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK, reinterpret_cast<void*>(take_claim_file_hook));
  ptr(PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK, reinterpret_cast<void*>(take_all_symbols_read_hook));
  ptr(PLUGIN_TAG_REGISTER_CLEANUP_HOOK, reinterpret_cast<void*>(take_cleanup_hook));
  ptr(PLUGIN_TAG_ADD_SYMBOLS, reinterpret_cast<void*>(accept_plugin_symbols));
  ptr(PLUGIN_TAG_GET_INPUT_FILE, reinterpret_cast<void*>(describe_input_file));
  ptr(PLUGIN_TAG_GET_VIEW, reinterpret_cast<void*>(read_input_view));
  ptr(PLUGIN_TAG_RELEASE_INPUT_FILE, reinterpret_cast<void*>(close_input_view));
  ptr(PLUGIN_TAG_GET_SYMBOLS, reinterpret_cast<void*>(get_symbols_for_level_1));
  ptr(PLUGIN_TAG_GET_SYMBOLS_V2, reinterpret_cast<void*>(get_symbols_for_level_2));
  ptr(PLUGIN_TAG_ADD_INPUT_FILE, reinterpret_cast<void*>(queue_plugin_file));
  ptr(PLUGIN_TAG_ADD_INPUT_LIBRARY, reinterpret_cast<void*>(queue_plugin_library));
  ptr(PLUGIN_TAG_SET_EXTRA_LIBRARY_PATH, reinterpret_cast<void*>(add_plugin_library_path));
  // Entries before this index are the same for the whole list of plugins. From here on each
  // plugin's options overwrite those of the one before, and the vector is gone when this function
  // returns, so a plugin must copy the entries it wants to keep.
  const size_t fixed = n;
  for (plugin_record* p = plugins.first; p; p = p->next) {
    void* entry = dlsym(p->handle, "onload");
    if (!entry)
      entry = dlsym(p->handle, "_onload");
    if (!entry)
      report_message("%P%F: %s: error loading plugin: %s\n", p->name, dlerror());
    n = fixed;
    for (plugin_option* o = p->options; o; o = o->next)
      tv[n].tag = PLUGIN_TAG_OPTION, tv[n++].u.string = o->text;
    tv[n].tag = PLUGIN_TAG_END, tv[n].u.val = 0;
    // The entry point registers its hooks through the vector during this call, and they are stored
    // in the record that calling names.
    plugins.calling = p;
    int rc = reinterpret_cast<plugin_onload>(entry)(tv.data());
    plugins.calling = nullptr;
    if (rc != 0)
      report_message("%P%F: %s: plugin error: %d\n", p->name, rc);
  }
}

bool plugins_loaded() { return plugins.first != nullptr; }

void offer_input_to_plugins(input_file_stmt* stmt) {
  ozmo* f = stmt->the_file;
  // A file that was offered and not claimed has plugin_state 2, and a claimed one has been
  // replaced by its dummy, so offering the same statement again has no effect.
  if (!plugins.first || !f || plugins.claiming_closed || f->ir_dummy || f->plugin_state == 2)
    return;
  // The IR dummy that stands for the file once claimed.
  std::string dname = std::string(f->filename) + " (symbol from plugin)";
  ozmo* dummy = ozmo_create(xstrdup(dname.c_str()), f);
  if (!dummy || !ozmo_set_format(dummy, ozmo_object))
    report_message("could not create dummy IR ozmo: %F%E\n");
  dummy->ir_dummy = true;
  dummy->flags |= OZMO_LINKER_CREATED;
  ozmo_set_arch_info(dummy, ozmo_get_arch_info(f));
  ozmo_set_gp_size(dummy, ozmo_get_gp_size(f));
  ozmo_copy_private_header_data(f, dummy);
  if (!ozmo_make_section_with_flags(dummy, ".text", 0x20811b))
    report_message("could not create dummy IR ozmo: %F%E\n");
  // The bytes the plugin reads: the file, or the member inside its archive.
  ozmo* owner = f->parent_archive ? f->parent_archive : f;
  int fd = open(owner->filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ozmo_close(dummy);
    return;
  }
  struct stat sb;
  int64_t size = fstat(fd, &sb) == 0 ? static_cast<int64_t>(sb.st_size) : 0;
  auto* rec = static_cast<plugin_input_record*>(ozmo_zalloc(dummy, sizeof(plugin_input_record)));
  // Zeroed memory is not a constructed std::vector, so the record is constructed in place before
  // its view is used.
  new (rec) plugin_input_record{};
  rec->dummy = dummy;
  // A member is named by its archive, where its offset counts from.
  rec->name = xstrdup(owner->filename);
  rec->fd = fd;
  // A member at origin 5000 with 300 bytes is described by the archive's name, offset 5000 and
  // filesize 300, and read_input_view then reads bytes 5000 to 5299 of the archive.
  rec->offset = f->parent_archive ? static_cast<int64_t>(f->origin) : 0;
  rec->filesize = f->parent_archive ? static_cast<int64_t>(ozmo_get_file_size(f)) : size;
  Plugin_input_file file{};
  file.name = rec->name;
  file.fd = fd;
  file.offset = rec->offset;
  file.filesize = rec->filesize;
  file.handle = rec;
  bool claimed = false;
  for (plugin_record* p = plugins.first; p && !claimed; p = p->next) {
    if (!p->claim_file)
      continue;
    // The plugins share one descriptor, and a plugin may move its position while looking at the
    // file. Unless it claims the file, the position is put back so that the next plugin starts
    // from the same place.
    off_t at = lseek(fd, 0, SEEK_CUR);
    int c = 0;
    plugins.calling = p;
    int rc = p->claim_file(&file, &c);
    plugins.calling = nullptr;
    if (!c)
      lseek(fd, at, SEEK_SET);
    if (rc != 0)
      plugins.failed = p->name;
    // The first plugin to claim the file ends the loop, so the order of loading decides between
    // two that would both take it.
    claimed = c != 0;
  }
  if (plugins.failed)
    report_message("%P%F: %s: plugin reported error claiming file\n", plugins.failed);
  if (!claimed) {
    close(fd);
    rec->fd = -1;
    f->plugin_state = 2;
    ozmo_close(dummy);
    return;
  }
  // The views the plugins asked for stay with the record until they release them.
  f->plugin_state = 1;
  if (!ozmo_make_readable(dummy))
    report_message("could not create dummy IR ozmo: %F%E\n");
  if (!f->parent_archive)
    ozmo_close(f);
  stmt->the_file = dummy;
  dummy->user_data = stmt;
  stmt->flags |= f->parent_archive ? file_claimed | file_claimed_member : file_claimed;
}

int run_all_symbols_read_hooks() {
  plugins.claiming_closed = true;
  // A failing hook does not stop the others. After several failures, failed names the last plugin
  // that reported one.
  for (plugin_record* p = plugins.first; p; p = p->next) {
    if (!p->all_symbols_read)
      continue;
    plugins.calling = p;
    int rc = p->all_symbols_read();
    plugins.calling = nullptr;
    if (rc != 0)
      plugins.failed = p->name;
  }
  return plugins.failed ? -1 : 0;
}

void run_plugin_cleanups() {
  for (plugin_record* p = plugins.first; p; p = p->next) {
    if (!p->cleanup || p->cleanup_done)
      continue;
    // Set before the call, so that a cleanup leading back into this function is not started a
    // second time.
    p->cleanup_done = true;
    plugins.calling = p;
    int rc = p->cleanup();
    plugins.calling = nullptr;
    if (rc != 0)
      print_info("%P: %s: error in plugin cleanup: %d (ignored)\n", p->name, rc);
    // The record's hooks point into the object being unloaded, so nothing may call them after
    // this. Plugins without a cleanup hook stay loaded.
    dlclose(p->handle);
  }
}
