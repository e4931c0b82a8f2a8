// Linker plugins: loading them (--plugin, -plugin-opt), the transfer vector
// their entry point receives, offering input files to their claim-file
// handlers, and their all-symbols-read and cleanup handlers.
#define JEX_SOURCE_NAME "plugin"
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <libintl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "jex.h"
#include "jexlang.h"
#include "plugin-api/plugin_interface.h"
#include "support/alloc.h"

namespace {

struct plugin_option {
  plugin_option* next;
  const char* text;
};

struct plugin_record {
  plugin_record* next;
  const char* name;
  void* handle;
  plugin_option* options;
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
  plugin_record** tail = &first;
  plugin_record* last_loaded = nullptr;
  plugin_record* calling = nullptr;
  const char* failed = nullptr;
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

// STAND-IN: claimed files (the IR dummy and its symbols, the resolutions,
// views of claimed inputs) are not built yet; a plugin that claims a file
// stops the link with "not supported yet" (see offer_input_to_plugins).
int accept_plugin_symbols(void*, int, const Plugin_symbol*) {
  in_call();
  return kStatusError;
}
int describe_input_file(const void*, Plugin_input_file*) {
  in_call();
  return kStatusError;
}
int read_input_view(const void*, const void**) {
  in_call();
  return kStatusError;
}
int close_input_view(const void*) {
  in_call();
  return kStatusOk;
}
int get_symbols(const void*, int, Plugin_symbol*) {
  in_call();
  return kStatusError;
}

int queue_plugin_file(const char* path) {
  in_call();
  input_file_stmt* s = add_input_file(xstrdup(path), lang_input_plain, nullptr);
  return s ? kStatusOk : kStatusError;
}
int queue_plugin_library(const char* name) {
  in_call();
  input_file_stmt* s = add_input_file(xstrdup(name), lang_input_library, nullptr);
  return s ? kStatusOk : kStatusError;
}
int add_plugin_library_path(const char* path) {
  in_call();
  append_search_dir(xstrdup(path), false);
  return kStatusOk;
}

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
  p->name = path;
  p->options_tail = &p->options;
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
  if (!plugins.last_loaded) {
    plugins.failed = gettext("<no plugin>");
    return -1;
  }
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
  ptr(PLUGIN_TAG_GET_SYMBOLS, reinterpret_cast<void*>(get_symbols));
  ptr(PLUGIN_TAG_GET_SYMBOLS_V2, reinterpret_cast<void*>(get_symbols));
  ptr(PLUGIN_TAG_ADD_INPUT_FILE, reinterpret_cast<void*>(queue_plugin_file));
  ptr(PLUGIN_TAG_ADD_INPUT_LIBRARY, reinterpret_cast<void*>(queue_plugin_library));
  ptr(PLUGIN_TAG_SET_EXTRA_LIBRARY_PATH, reinterpret_cast<void*>(add_plugin_library_path));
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
  if (!plugins.first || !f || plugins.claiming_closed)
    return;
  // The bytes the plugin reads: the file, or the member inside its archive.
  ozmo* owner = f->parent_archive ? f->parent_archive : f;
  int fd = open(owner->filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat sb;
  int64_t size = fstat(fd, &sb) == 0 ? static_cast<int64_t>(sb.st_size) : 0;
  Plugin_input_file file{};
  file.name = f->filename;
  file.fd = fd;
  file.offset = f->parent_archive ? static_cast<int64_t>(f->origin) : 0;
  file.filesize = f->parent_archive ? static_cast<int64_t>(ozmo_get_file_size(f)) : size;
  file.handle = stmt;
  bool claimed = false;
  for (plugin_record* p = plugins.first; p && !claimed; p = p->next) {
    if (!p->claim_file)
      continue;
    off_t at = lseek(fd, 0, SEEK_CUR);
    int c = 0;
    plugins.calling = p;
    int rc = p->claim_file(&file, &c);
    plugins.calling = nullptr;
    if (!c)
      lseek(fd, at, SEEK_SET);
    if (rc != 0)
      plugins.failed = p->name;
    claimed = c != 0;
  }
  close(fd);
  if (plugins.failed)
    report_message("%P%F: %s: plugin reported error claiming file\n", plugins.failed);
  if (claimed)
    report_message("%P%F: %s: files claimed by a plugin are not supported yet\n", f->filename);
}

int run_all_symbols_read_hooks() {
  plugins.claiming_closed = true;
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
    p->cleanup_done = true;
    plugins.calling = p;
    int rc = p->cleanup();
    plugins.calling = nullptr;
    if (rc != 0)
      print_info("%P: %s: error in plugin cleanup: %d (ignored)\n", p->name, rc);
    dlclose(p->handle);
  }
}
