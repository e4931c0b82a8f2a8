// A small host plugin for the plugin tests.  Options (--plugin-opt):
//   log=PATH    append one line per event to PATH
//   add=PATH    add PATH as an input from the all-symbols-read handler
//   fatal       end the link with a fatal message from the cleanup handler
// It claims inputs that begin with "CLAIM\n"; the other lines name the
// input's symbols: "def NAME", "weakdef NAME", "undef NAME", "common NAME",
// optionally followed by a COMDAT key.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin-api/plugin_interface.h"

namespace {

// Records how a host linker drives a plugin: each event becomes a line in a log. onload walks the
// host's transfer entries once, storing options and host functions in these globals, and then
// registers the three handlers. The claim handler parses a text input, hands its symbols to the
// host and keeps them in claimed, where the all-symbols-read handler later finds them to ask for
// their resolutions. The handlers call straight through the stored pointers, so onload must have
// run first and found an entry for each.
std::string log_path;
std::vector<std::string> added;
bool fatal_cleanup = false;
plugin_message message;
plugin_add_symbols add_symbols;
// Indexed by interface version less one: slot 0 holds the first version, slot 2 the third.
plugin_get_symbols get_symbols[3];
plugin_add_input_file add_input_file;
plugin_get_view get_view;
plugin_get_input_section_count section_count;

// One claimed input. The symbols point into the text of names and keys, so those two vectors must
// stay unchanged once the pointers are set.
struct Claimed {
  void* handle;
  std::vector<std::string> names, keys;
  std::vector<Plugin_symbol> symbols;
};
std::vector<Claimed*> claimed;

void log(const char* format, ...) {
  // Opening and closing for each event puts the line in the file before the call returns, so it
  // survives a process that ends abruptly. If the file can't be opened, the event is dropped.
  FILE* f = fopen(log_path.c_str(), "a");
  if (f == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

int claim_file(const Plugin_input_file* file, int* claimed_flag) {
  const void* view = nullptr;
  get_view(file->handle, &view);
  const char* text = static_cast<const char*>(view);
  unsigned count = 0;
  // Only the status is used: success is logged as elf=1, and the count itself is ignored.
  int have_sections = section_count(file->handle, &count);
  const char* slash = strrchr(file->name, '/');
  log("offer %s offset=%lld size=%lld elf=%d", slash != nullptr ? slash + 1 : file->name,
      static_cast<long long>(file->offset), static_cast<long long>(file->filesize),
      have_sections == PLUGIN_STATUS_OK);
  // The size test comes first so that memcmp never reads past a shorter input. Returning here
  // leaves the claimed flag as the host set it.
  if (file->filesize < 6 || memcmp(text, "CLAIM\n", 6) != 0) return PLUGIN_STATUS_OK;
  auto* c = new Claimed;
  c->handle = file->handle;
  std::string body(text + 6, static_cast<size_t>(file->filesize - 6));
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    // A last line without a newline ends at the end of the body; pos then passes the size and the
    // loop stops.
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(pos, end - pos);
    pos = end + 1;
    char kind[16], name[128], key[128] = "";
    // The widths leave room for the terminating null. "def foo" yields 2 and an empty key, "def
    // foo grp" yields 3, and a line with fewer than two words is skipped.
    if (sscanf(line.c_str(), "%15s %127s %127s", kind, name, key) < 2) continue;
    Plugin_symbol s{};
    std::string k = kind;
    s.def = k == "def" ? PLUGIN_SYMBOL_DEF
            : k == "weakdef" ? PLUGIN_SYMBOL_WEAK_DEF
            : k == "common" ? PLUGIN_SYMBOL_COMMON
                            : PLUGIN_SYMBOL_UNDEF;
    c->names.push_back(name);
    c->keys.push_back(key);
    c->symbols.push_back(s);
  }
  // Pointers are taken only after the vectors are full, since a growing vector may move its
  // strings and their characters. A symbol without a key keeps the null comdat_key from its
  // initialization.
  for (size_t i = 0; i < c->symbols.size(); ++i) {
    c->symbols[i].name = const_cast<char*>(c->names[i].c_str());
    if (!c->keys[i].empty()) c->symbols[i].comdat_key = const_cast<char*>(c->keys[i].c_str());
  }
  int first = add_symbols(file->handle, static_cast<int>(c->symbols.size()), c->symbols.data());
  int second = add_symbols(file->handle, 0, nullptr);
  log("add_symbols %d %d", first, second);
  claimed.push_back(c);
  *claimed_flag = 1;
  return PLUGIN_STATUS_OK;
}

int all_symbols_read() {
  for (Claimed* c : claimed) {
    for (int v = 0; v < 3; ++v) {
      // Each version writes into the same array, so its resolutions are logged before the next
      // call.
      int status = get_symbols[v](c->handle, static_cast<int>(c->symbols.size()),
                                  c->symbols.data());
      std::string line = "v" + std::to_string(v + 1) + " status=" + std::to_string(status);
      for (size_t i = 0; i < c->symbols.size(); ++i)
        line += " " + c->names[i] + "=" + std::to_string(c->symbols[i].resolution);
      log("%s", line.c_str());
    }
    // Asks for one symbol more than were added, say 4 for 3, and logs the status the host answers
    // with.
    int too_many = get_symbols[1](c->handle, static_cast<int>(c->symbols.size()) + 1,
                                  c->symbols.data());
    log("too many %d", too_many);
  }
  for (const std::string& path : added) log("add %s %d", path.c_str(), add_input_file(path.c_str()));
  return PLUGIN_STATUS_OK;
}

int cleanup() {
  log("cleanup");
  // The log line above is already written if this message ends the process.
  if (fatal_cleanup) message(PLUGIN_LEVEL_FATAL, "plugin gives up");
  return PLUGIN_STATUS_OK;
}

}  // namespace

extern "C" int onload(Plugin_transfer_entry* tv) {
  plugin_register_claim_file reg_claim = nullptr;
  plugin_register_all_symbols_read reg_read = nullptr;
  plugin_register_cleanup reg_cleanup = nullptr;
  std::string tags;
  for (Plugin_transfer_entry* p = tv;; ++p) {
    tags += (tags.empty() ? "" : " ") + std::to_string(p->tag);
    switch (p->tag) {
      case PLUGIN_TAG_API_VERSION:
      case PLUGIN_TAG_OUTPUT_KIND:
      case PLUGIN_TAG_LINKER_VERSION:
        tags += "=" + std::to_string(p->u.val);
        break;
      case PLUGIN_TAG_OUTPUT_NAME: tags += "=" + std::string(p->u.string); break;
      case PLUGIN_TAG_OPTION: {
        std::string o = p->u.string;
        tags += "=" + o;
        // Matches on the first four characters: "log=out.txt" gives "out.txt". A repeated log=
        // replaces the path, while add= paths pile up in order.
        if (o.compare(0, 4, "log=") == 0) log_path = o.substr(4);
        if (o.compare(0, 4, "add=") == 0) added.push_back(o.substr(4));
        if (o == "fatal") fatal_cleanup = true;
        break;
      }
      case PLUGIN_TAG_MESSAGE: message = reinterpret_cast<plugin_message>(p->u.ptr); break;
      case PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK:
        reg_claim = reinterpret_cast<plugin_register_claim_file>(p->u.ptr);
        break;
      case PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK:
        reg_read = reinterpret_cast<plugin_register_all_symbols_read>(p->u.ptr);
        break;
      case PLUGIN_TAG_REGISTER_CLEANUP_HOOK:
        reg_cleanup = reinterpret_cast<plugin_register_cleanup>(p->u.ptr);
        break;
      case PLUGIN_TAG_ADD_SYMBOLS: add_symbols = reinterpret_cast<plugin_add_symbols>(p->u.ptr); break;
      case PLUGIN_TAG_GET_SYMBOLS: get_symbols[0] = reinterpret_cast<plugin_get_symbols>(p->u.ptr); break;
      case PLUGIN_TAG_GET_SYMBOLS_V2: get_symbols[1] = reinterpret_cast<plugin_get_symbols>(p->u.ptr); break;
      case PLUGIN_TAG_GET_SYMBOLS_V3: get_symbols[2] = reinterpret_cast<plugin_get_symbols>(p->u.ptr); break;
      case PLUGIN_TAG_ADD_INPUT_FILE:
        add_input_file = reinterpret_cast<plugin_add_input_file>(p->u.ptr);
        break;
      case PLUGIN_TAG_GET_VIEW: get_view = reinterpret_cast<plugin_get_view>(p->u.ptr); break;
      case PLUGIN_TAG_GET_INPUT_SECTION_COUNT:
        section_count = reinterpret_cast<plugin_get_input_section_count>(p->u.ptr);
        break;
      default: break;
    }
    // Tested outside the switch, where break leaves the loop; the end entry's tag is thus logged
    // too.
    if (p->tag == PLUGIN_TAG_END) break;
  }
  // Logged only after the walk, because the log= option may come after other entries.
  log("tv %s", tags.c_str());
  reg_claim(claim_file);
  reg_read(all_symbols_read);
  reg_cleanup(cleanup);
  message(PLUGIN_LEVEL_WARNING, "plugin loaded with %d options", static_cast<int>(added.size()));
  return PLUGIN_STATUS_OK;
}
