/* A host plugin for the tests: claims every file that starts with
   "OZPLUGIN" and adds two symbols for it, one defined and one undefined. */
#include <string.h>
#include <unistd.h>

#include "plugin-api/plugin_interface.h"

/* Set by onload and called by claim_file, so onload must run first. */
static plugin_add_symbols add_symbols;

static int claim_file(const struct Plugin_input_file* file, int* claimed) {
  char magic[8];
  *claimed = 0;
  /* pread leaves the descriptor's own position unchanged. A short read or failed read counts as a
     plain mismatch: status OK, with claimed still 0. */
  if (pread(file->fd, magic, sizeof magic, file->offset) != (ssize_t)sizeof magic ||
      memcmp(magic, "OZPLUGIN", sizeof magic) != 0)
    return PLUGIN_STATUS_OK;
  struct Plugin_symbol syms[2];
  /* Fields not assigned below reach the host as zero rather than as stack leftovers. */
  memset(syms, 0, sizeof syms);
  syms[0].name = (char*)"plugin_defined";
  syms[0].def = PLUGIN_SYMBOL_DEF;
  syms[1].name = (char*)"plugin_needed";
  syms[1].def = PLUGIN_SYMBOL_UNDEF;
  if (add_symbols(file->handle, 2, syms) != PLUGIN_STATUS_OK) return PLUGIN_STATUS_ERROR;
  *claimed = 1;
  return PLUGIN_STATUS_OK;
}

__attribute__((visibility("default"))) int onload(struct Plugin_transfer_entry* tv) {
  int registered = 0;
  for (; tv->tag != PLUGIN_TAG_END; ++tv) {
    if (tv->tag == PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK)
      registered = ((plugin_register_claim_file)tv->u.ptr)(claim_file) == PLUGIN_STATUS_OK;
    else if (tv->tag == PLUGIN_TAG_ADD_SYMBOLS)
      add_symbols = (plugin_add_symbols)tv->u.ptr;
  }
  /* The two entries may come in either order, but both must be present, since claim_file calls
     through add_symbols without checking it. */
  return registered && add_symbols ? PLUGIN_STATUS_OK : PLUGIN_STATUS_ERROR;
}
