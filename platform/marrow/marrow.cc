// Stand-in for the link-time-optimisation plugin: it loads, registers its
// three handlers through the linker's transfer vector and claims no file.
#include "plugin-api/plugin_interface.h"

extern "C" {

static int claim_file(const Plugin_input_file*, int* claimed) {
  *claimed = 0;
  return PLUGIN_STATUS_OK;
}
static int all_symbols_read(void) { return PLUGIN_STATUS_OK; }
static int cleanup(void) { return PLUGIN_STATUS_OK; }

__attribute__((visibility("default"))) int onload(Plugin_transfer_entry* tv) {
  for (Plugin_transfer_entry* p = tv; p && p->tag != PLUGIN_TAG_END; ++p) {
    switch (p->tag) {
      case PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK:
        if (reinterpret_cast<plugin_register_claim_file>(p->u.ptr)(claim_file) != PLUGIN_STATUS_OK)
          return PLUGIN_STATUS_ERROR;
        break;
      case PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK:
        if (reinterpret_cast<plugin_register_all_symbols_read>(p->u.ptr)(all_symbols_read) !=
            PLUGIN_STATUS_OK)
          return PLUGIN_STATUS_ERROR;
        break;
      case PLUGIN_TAG_REGISTER_CLEANUP_HOOK:
        if (reinterpret_cast<plugin_register_cleanup>(p->u.ptr)(cleanup) != PLUGIN_STATUS_OK)
          return PLUGIN_STATUS_ERROR;
        break;
      default:  // the options the driver passes, versions, names: nothing to do
        break;
    }
  }
  return PLUGIN_STATUS_OK;
}
}
