/* A host plugin for jex's tests: it claims the ARM objects that carry a
   ".jex.ir" section, whose text lists "def NAME", "undef NAME" and
   "obj PATH" lines; it adds those symbols for the file, and once all
   symbols are read it writes each symbol's resolution to the file named by
   its "-report=" option and adds the objects named by "obj" lines. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "plugin-api/plugin_interface.h"

/* Answers a linker through three callbacks that onload registers while it stores the host's
   functions in these pointers. claim_file looks at one input, finds its text with ir_text and
   fills the next slot of files; all_symbols_read later walks those slots in the order they were
   claimed, and cleanup appends to the same report. The callbacks share state only through these
   static variables, so onload has to run first, and nothing here locks them. */
static plugin_add_symbols add_symbols;
static plugin_get_symbols get_symbols;
static plugin_add_input_file add_input_file;
static plugin_get_input_file get_input_file;
static plugin_get_view get_view;
static plugin_release_input_file release_input_file;
static const char* report_path;

struct claimed {
  void* handle;
  struct Plugin_symbol syms[16];
  int count;
  char objs[4][256];
  int nobjs;
};
static struct claimed files[16];
static int nfiles;

/* The top byte is widened before its shift: as a plain int, a value of 0x80 or more would be
   shifted into the sign bit. */
static uint32_t r32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint32_t r16(const unsigned char* p) { return p[0] | p[1] << 8; }

/* The text of the ".jex.ir" section of a little-endian ELF32 image, or none. */
static const char* ir_text(const unsigned char* img, size_t size, size_t* len) {
  /* 52 bytes is the whole ELF32 header, so the fixed offsets read below lie inside the image. */
  if (size < 52 || memcmp(img, "\177ELF", 4) != 0 || img[4] != 1 || img[5] != 1) return NULL;
  uint32_t shoff = r32(img + 32), shnum = r16(img + 48), shstrndx = r16(img + 50);
  /* Dividing the room left by the 40-byte header size avoids a product that could wrap: with size
     1000 and shoff 900, at most 2 headers fit. An shnum of 0 fails the last test. */
  if (shoff > size || shnum > (size - shoff) / 40 || shstrndx >= shnum) return NULL;
  const unsigned char* strs = img + shoff + 40 * shstrndx;
  uint32_t soff = r32(strs + 16), ssize = r32(strs + 20);
  if (soff > size || ssize > size - soff) return NULL;
  /* Section 0 is ELF's reserved null entry. */
  for (uint32_t i = 1; i < shnum; ++i) {
    const unsigned char* sh = img + shoff + 40 * i;
    uint32_t name = r32(sh), off = r32(sh + 16), sz = r32(sh + 20);
    /* The order matters: size - off cannot wrap once off > size is ruled out. A section that fails
       is passed over, and the search goes on. */
    if (name >= ssize || off > size || sz > size - off) continue;
    if (strncmp((const char*)img + soff + name, ".jex.ir", ssize - name) == 0) {
      *len = sz;
      /* Points into img and need not end in a NUL, so the caller must keep img and stay within
         *len. */
      return (const char*)img + off;
    }
  }
  return NULL;
}

static int claim_file(const struct Plugin_input_file* file, int* claimed) {
  *claimed = 0;
  /* Declining a file is no error: the status is OK and *claimed stays 0. The nfiles test keeps the
     index into files in range. */
  if (file->filesize <= 0 || file->filesize > (1 << 24) || nfiles == 16) return PLUGIN_STATUS_OK;
  unsigned char* img = malloc((size_t)file->filesize);
  if (!img) return PLUGIN_STATUS_ERROR;
  /* Reads from file->offset, which need not be 0, and leaves the descriptor's own position alone. */
  if (pread(file->fd, img, (size_t)file->filesize, file->offset) != file->filesize) {
    free(img);
    return PLUGIN_STATUS_OK;
  }
  size_t len = 0;
  const char* text = ir_text(img, (size_t)file->filesize, &len);
  if (!text) {
    free(img);
    return PLUGIN_STATUS_OK;
  }
  /* The slot counts as used only at ++nfiles below; after an earlier return the next file clears
     and refills it. */
  struct claimed* c = &files[nfiles];
  memset(c, 0, sizeof *c);
  c->handle = file->handle;
  char line[256];
  size_t at = 0;
  while (at < len && text[at]) {
    size_t n = 0;
    while (at < len && text[at] && text[at] != '\n' && n + 1 < sizeof line) line[n++] = text[at++];
    line[n] = 0;
    if (at < len && text[at] == '\n') ++at;
    if (strncmp(line, "def ", 4) == 0 || strncmp(line, "undef ", 6) == 0) {
      /* A 17th symbol ends the reading of the text, later "obj" lines included. */
      if (c->count == 16) break;
      struct Plugin_symbol* s = &c->syms[c->count++];
      s->def = line[0] == 'd' ? PLUGIN_SYMBOL_DEF : PLUGIN_SYMBOL_UNDEF;
      /* Copied because line is overwritten on the next turn, while the name is still needed when
         the report is written. "undef foo" skips 6 characters and gives "foo". */
      s->name = strdup(line + (line[0] == 'd' ? 4 : 6));
    } else if (strncmp(line, "obj ", 4) == 0 && c->nobjs < 4) {
      snprintf(c->objs[c->nobjs++], sizeof c->objs[0], "%s", line + 4);
    }
  }
  free(img);
  if (add_symbols(file->handle, c->count, c->syms) != PLUGIN_STATUS_OK) return PLUGIN_STATUS_ERROR;
  /* The linker describes the file and shows its bytes as they are. */
  struct Plugin_input_file again;
  const void* view = NULL;
  if (get_input_file(file->handle, &again) != PLUGIN_STATUS_OK || again.filesize != file->filesize ||
      get_view(file->handle, &view) != PLUGIN_STATUS_OK || memcmp(view, "\177ELF", 4) != 0)
    return PLUGIN_STATUS_ERROR;
  release_input_file(file->handle);
  ++nfiles;
  *claimed = 1;
  return PLUGIN_STATUS_OK;
}

static int all_symbols_read(void) {
  FILE* out = report_path ? fopen(report_path, "w") : NULL;
  for (int i = 0; i < nfiles; ++i) {
    struct claimed* c = &files[i];
    /* Asked for even without a report; the resolutions printed below are read from syms after this
       call. */
    if (get_symbols(c->handle, c->count, c->syms) != PLUGIN_STATUS_OK) return PLUGIN_STATUS_ERROR;
    for (int k = 0; k < c->count && out; ++k) fprintf(out, "%s %d\n", c->syms[k].name, c->syms[k].resolution);
    for (int k = 0; k < c->nobjs; ++k)
      if (add_input_file(c->objs[k]) != PLUGIN_STATUS_OK) return PLUGIN_STATUS_ERROR;
  }
  if (out) fclose(out);
  return PLUGIN_STATUS_OK;
}

static int cleanup(void) {
  /* Append mode keeps the resolutions all_symbols_read wrote. */
  FILE* out = report_path ? fopen(report_path, "a") : NULL;
  if (out) {
    fputs("cleanup\n", out);
    fclose(out);
  }
  return PLUGIN_STATUS_OK;
}

__attribute__((visibility("default"))) int onload(struct Plugin_transfer_entry* tv) {
  int ok = 1;
  for (; tv->tag != PLUGIN_TAG_END; ++tv) {
    switch (tv->tag) {
      case PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK:
        /* &= does not short-circuit, so the remaining hooks are still registered after one has
           failed. */
        ok &= ((plugin_register_claim_file)tv->u.ptr)(claim_file) == PLUGIN_STATUS_OK;
        break;
      case PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK:
        ok &= ((plugin_register_all_symbols_read)tv->u.ptr)(all_symbols_read) == PLUGIN_STATUS_OK;
        break;
      case PLUGIN_TAG_REGISTER_CLEANUP_HOOK:
        ok &= ((plugin_register_cleanup)tv->u.ptr)(cleanup) == PLUGIN_STATUS_OK;
        break;
      case PLUGIN_TAG_ADD_SYMBOLS: add_symbols = (plugin_add_symbols)tv->u.ptr; break;
      case PLUGIN_TAG_GET_SYMBOLS_V2: get_symbols = (plugin_get_symbols)tv->u.ptr; break;
      case PLUGIN_TAG_ADD_INPUT_FILE: add_input_file = (plugin_add_input_file)tv->u.ptr; break;
      case PLUGIN_TAG_GET_INPUT_FILE: get_input_file = (plugin_get_input_file)tv->u.ptr; break;
      case PLUGIN_TAG_GET_VIEW: get_view = (plugin_get_view)tv->u.ptr; break;
      case PLUGIN_TAG_RELEASE_INPUT_FILE: release_input_file = (plugin_release_input_file)tv->u.ptr; break;
      case PLUGIN_TAG_OPTION:
        /* Keeps a pointer into the host's string, not a copy, so that string must last until
           cleanup. A later "-report=" replaces an earlier one. */
        if (strncmp(tv->u.string, "-report=", 8) == 0) report_path = tv->u.string + 8;
        break;
      default: break;
    }
  }
  return ok && add_symbols && get_symbols && add_input_file && get_input_file && get_view && release_input_file
             ? PLUGIN_STATUS_OK
             : PLUGIN_STATUS_ERROR;
}
