// Stand-in for the link-time-optimisation plugin: it loads, registers
// its hooks through the transfer vector and claims no file.
#include <cstddef>

extern "C" {

enum plugin_status { PLUGIN_OK = 0, PLUGIN_ERR = 1 };

enum plugin_tag {
  TAG_NULL = 0,
  TAG_API_VERSION = 1,
  TAG_REGISTER_CLAIM_FILE_HOOK = 4,
  TAG_REGISTER_ALL_SYMBOLS_READ_HOOK = 5,
  TAG_REGISTER_CLEANUP_HOOK = 6,
};

struct plugin_input_file;
typedef plugin_status (*claim_file_handler)(const plugin_input_file* file, int* claimed);
typedef plugin_status (*all_symbols_read_handler)(void);
typedef plugin_status (*cleanup_handler)(void);

struct plugin_tv {
  int tag;
  union {
    int val;
    const char* string;
    void* ptr;
    plugin_status (*register_claim_file)(claim_file_handler);
    plugin_status (*register_all_symbols_read)(all_symbols_read_handler);
    plugin_status (*register_cleanup)(cleanup_handler);
  } u;
};

static plugin_status claim_file(const plugin_input_file*, int* claimed) {
  *claimed = 0;
  return PLUGIN_OK;
}
static plugin_status all_symbols_read(void) { return PLUGIN_OK; }
static plugin_status cleanup(void) { return PLUGIN_OK; }

__attribute__((visibility("default"))) plugin_status onload(plugin_tv* tv) {
  for (plugin_tv* p = tv; p && p->tag != TAG_NULL; ++p) {
    switch (p->tag) {
      case TAG_REGISTER_CLAIM_FILE_HOOK:
        if (p->u.register_claim_file(claim_file) != PLUGIN_OK) return PLUGIN_ERR;
        break;
      case TAG_REGISTER_ALL_SYMBOLS_READ_HOOK:
        if (p->u.register_all_symbols_read(all_symbols_read) != PLUGIN_OK) return PLUGIN_ERR;
        break;
      case TAG_REGISTER_CLEANUP_HOOK:
        if (p->u.register_cleanup(cleanup) != PLUGIN_OK) return PLUGIN_ERR;
        break;
      default:
        break;
    }
  }
  return PLUGIN_OK;
}
}
