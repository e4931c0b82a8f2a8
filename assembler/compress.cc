// Compressed debug sections: the contents of .debug_* sections deflated
// with zlib, behind room for the compression header.
#include <zlib.h>

#include <vector>

#include "elf/compressed.h"
#include "kesh.h"

// Deflates a .debug_ section and keeps the result only if it is smaller than the original.
std::vector<unsigned char> section_contents(section_ref section);

void compress_debug(section_ref section) {
  if (!section->chains && !section->first_frag) return;
  // Tiny sections are left alone.
  if (section->size < 32) return;
  if ((section->flags & OZMO_SEC_ALLOC) && section->no_contents) return;
  if (section->name.rfind(".debug_", 0) != 0) return;
  std::vector<unsigned char> in = section_contents(section);
  const size_t header = 12;
  std::vector<unsigned char> out;
  uLong room = compressBound(in.size()) + 16;
  // A failed deflate leaves the section as it was.
  if (!elf::deflate_section(in.data(), in.size(), Z_DEFAULT_COMPRESSION, header, room, &out)) return;
  if (out.size() >= section->size) return;
  section->compressed = std::move(out);
  section->is_compressed = true;
  // Replaces the leading dot, so .debug_info becomes .zdebug_info.
  if (options.compress_debug_mode == COMPRESS_DEBUG_LEGACY) section->name = ".z" + section->name.substr(1);
}
