// Compressed debug sections: the contents of .debug_* sections deflated
// with zlib, behind room for the compression header.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "kesh.h"

std::vector<unsigned char> section_contents(section_ref section);

static z_stream stream;

static z_stream* compress_stream_begin() {
  memset(&stream, 0, sizeof stream);
  if (deflateInit_(&stream, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK) return nullptr;
  return &stream;
}

void compress_debug(section_ref section) {
  if (!section->chains && !section->first_frag) return;
  if (section->size < 32) return;
  if ((section->flags & OZMO_SEC_ALLOC) && section->no_contents) return;
  if (section->name.rfind(".debug_", 0) != 0) return;
  z_stream* z = compress_stream_begin();
  if (!z) return;
  std::vector<unsigned char> in = section_contents(section);
  const size_t header = 12;
  std::vector<unsigned char> out(header + deflateBound(z, in.size()) + 16);
  z->next_in = in.data();
  z->avail_in = (uInt)in.size();
  z->next_out = out.data() + header;
  z->avail_out = (uInt)(out.size() - header);
  int r = deflate(z, Z_FINISH);
  size_t produced = out.size() - header - z->avail_out;
  deflateEnd(z);
  if (r != Z_STREAM_END) return;
  if (header + produced >= section->size) return;
  out.resize(header + produced);
  section->compressed = std::move(out);
  section->is_compressed = true;
  if (options.compress_debug_mode == COMPRESS_DEBUG_LEGACY) section->name = ".z" + section->name.substr(1);
}
