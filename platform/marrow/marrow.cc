// Stand-in for the link-time-optimisation plugin: it loads, registers its
// three handlers through the linker's transfer vector and claims no file.
#include <cstdint>

extern "C" {

enum plugin_status : int32_t {
  PLUGIN_STATUS_OK = 0,
  PLUGIN_STATUS_ERROR = 3,
};

enum plugin_tag : int32_t {
  PLUGIN_TAG_END = 0,
  PLUGIN_TAG_API_VERSION = 1,
  PLUGIN_TAG_OPTION = 4,
  PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK = 5,
  PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK = 6,
  PLUGIN_TAG_REGISTER_CLEANUP_HOOK = 7,
};

struct plugin_input_file;
typedef int32_t (*claim_file_handler)(const plugin_input_file* file, int32_t* claimed);
typedef int32_t (*all_symbols_read_handler)(void);
typedef int32_t (*cleanup_handler)(void);

struct plugin_transfer_entry {
  int32_t tag;
  union {
    intptr_t value;
    const char* string;
    int32_t (*register_claim_file)(claim_file_handler);
    int32_t (*register_all_symbols_read)(all_symbols_read_handler);
    int32_t (*register_cleanup)(cleanup_handler);
  } u;
};

static int32_t claim_file(const plugin_input_file*, int32_t* claimed) {
  *claimed = 0;
  return PLUGIN_STATUS_OK;
}
static int32_t all_symbols_read(void) { return PLUGIN_STATUS_OK; }
static int32_t cleanup(void) { return PLUGIN_STATUS_OK; }

__attribute__((visibility("default"))) int32_t onload(plugin_transfer_entry* tv) {
  for (plugin_transfer_entry* p = tv; p && p->tag != PLUGIN_TAG_END; ++p) {
    switch (p->tag) {
      case PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK:
        if (p->u.register_claim_file(claim_file) != PLUGIN_STATUS_OK) return PLUGIN_STATUS_ERROR;
        break;
      case PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK:
        if (p->u.register_all_symbols_read(all_symbols_read) != PLUGIN_STATUS_OK)
          return PLUGIN_STATUS_ERROR;
        break;
      case PLUGIN_TAG_REGISTER_CLEANUP_HOOK:
        if (p->u.register_cleanup(cleanup) != PLUGIN_STATUS_OK) return PLUGIN_STATUS_ERROR;
        break;
      default:  // the options the driver passes, versions, names: nothing to do
        break;
    }
  }
  return PLUGIN_STATUS_OK;
}
}
