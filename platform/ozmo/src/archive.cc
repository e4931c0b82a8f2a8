// Archives: regular and thin, with symbol index and long names.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "support/alloc.h"

using namespace ozmo_impl;

namespace {

// Header fields sit at fixed places, which read_header and make_header must agree on: name at 0
// (16 bytes), time at 16 (12), uid at 28 (6), gid at 34 (6), octal mode at 40 (8), size at 48 (10)
// and the two end marks at 58 and 59.
constexpr size_t AR_HDR = 60;
const char ARMAG[] = "!<arch>\n";
const char THINMAG[] = "!<thin>\n";

// A member header once its text fields are decoded. The size is the one stored in the header, so
// for a "#1/" name it still counts the name bytes in front of the contents; open_member takes them
// off.
struct Header {
  std::string name;  // raw name field, trimmed of trailing blanks
  uint64_t mtime = 0, size = 0;
  unsigned uid = 0, gid = 0, mode = 0;
};

// Reads a blank-padded number that need not be NUL-terminated. Leading and trailing blanks are
// skipped and a wholly blank field gives 0, which the long-name table's header relies on. A digit
// outside the base, or text after the closing blanks, fails and leaves *out untouched.
bool parse_number(const unsigned char* p, size_t n, int base, uint64_t* out) {
  uint64_t v = 0;
  size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  bool any = false;
  for (; i < n && p[i] != ' '; ++i) {
    int d = p[i] - '0';
    if (d < 0 || d >= base) return false;
    // Tests before multiplying, so v * base + d cannot wrap round 64 bits.
    if (v > (UINT64_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    any = true;
  }
  for (; i < n; ++i)
    if (p[i] != ' ') return false;
  *out = any ? v : 0;
  return true;
}

// Decodes the header at off. On success at least AR_HDR bytes lie at off, so callers can subtract
// off + AR_HDR from the archive size without underflow. The size field is not compared with the
// bytes left: each caller does that, since a thin archive's members have their contents elsewhere.
bool read_header(ozmo* ofile, uint64_t off, Header* h) {
  ozmo_internal* in = ofile->in;
  if (off > in->size || in->size - off < AR_HDR) {
    // Ending exactly at the end of the archive is the normal finish; a partial header, or an
    // offset beyond the end, is malformed.
    ozmo_set_error(off == in->size ? ozmo_error_no_more_archived_files : ozmo_error_malformed_archive);
    return false;
  }
  const unsigned char* p = in->data + off;
  if (p[58] != '`' || p[59] != '\n') {
    ozmo_set_error(ozmo_error_malformed_archive);
    return false;
  }
  // The name field has no terminator, only blank padding, so its length is found from the back.
  // The "/" endings stay, as they tell special members from ordinary ones.
  size_t len = 16;
  while (len && p[len - 1] == ' ') --len;
  h->name.assign(reinterpret_cast<const char*>(p), len);
  uint64_t uid, gid, mode;
  if (!parse_number(p + 16, 12, 10, &h->mtime) || !parse_number(p + 28, 6, 10, &uid) ||
      !parse_number(p + 34, 6, 10, &gid) || !parse_number(p + 40, 8, 8, &mode) ||
      !parse_number(p + 48, 10, 10, &h->size)) {
    ozmo_set_error(ozmo_error_malformed_archive);
    return false;
  }
  h->uid = static_cast<unsigned>(uid);
  h->gid = static_cast<unsigned>(gid);
  h->mode = static_cast<unsigned>(mode);
  return true;
}

// Member name from the header name and the long-name table.
bool member_name(ozmo* ofile, const Header& h, std::string* name, uint64_t* bsd_extra, const unsigned char* data,
                 uint64_t avail) {
  ozmo_internal* in = ofile->in;
  *bsd_extra = 0;
  const std::string& n = h.name;
  // "/" and a digit means an offset into the long-name table: "/22" is the name starting at byte
  // 22. It runs to a newline, a NUL or the table's end, and one closing "/" is dropped.
  if (n.size() > 1 && n[0] == '/' && n[1] >= '0' && n[1] <= '9') {
    uint64_t off;
    if (!parse_number(reinterpret_cast<const unsigned char*>(n.c_str() + 1), n.size() - 1, 10, &off) ||
        !in->long_names || off >= in->long_names_size) {
      ozmo_set_error(ozmo_error_malformed_archive);
      return false;
    }
    const char* s = in->long_names + off;
    size_t max = static_cast<size_t>(in->long_names_size - off), k = 0;
    while (k < max && s[k] != '\n' && s[k] != 0) ++k;
    size_t len = k;
    if (len && s[len - 1] == '/') --len;
    name->assign(s, len);
    return true;
  }
  // "#1/20" means that the first 20 bytes of the contents are the name, perhaps NUL-padded. With a
  // header size of 120, bsd_extra becomes 20 and 100 bytes of real contents remain. Holding len to
  // h.size keeps that subtraction from going below zero.
  if (n.size() > 3 && n.compare(0, 3, "#1/") == 0) {
    uint64_t len;
    if (!parse_number(reinterpret_cast<const unsigned char*>(n.c_str() + 3), n.size() - 3, 10, &len) ||
        len > avail || len > h.size) {
      ozmo_set_error(ozmo_error_malformed_archive);
      return false;
    }
    name->assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), len));
    *bsd_extra = len;
    return true;
  }
  std::string s = n;
  // A short name is closed by one "/", so "foo.o/" gives "foo.o"; a name without it is taken as it
  // is.
  if (!s.empty() && s.back() == '/') s.pop_back();
  *name = s;
  return true;
}

// The index is a big-endian count, that many member offsets, then as many NUL-terminated names in
// the same order, in words of w bytes. With w = 4, n = 20 and a count of 2, the offsets fill bytes
// 4 to 11 and the names start at 12. If the count cannot fit, the function returns without an
// index and the archive can still be opened.
void read_symbol_map(ozmo* ofile, const unsigned char* p, uint64_t n, bool wide) {
  ozmo_internal* in = ofile->in;
  unsigned w = wide ? 8 : 4;
  if (n < w) return;
  uint64_t count = wide ? elf::Big::r64(p) : elf::Big::r32(p);
  // Dividing instead of multiplying keeps a huge count from overflowing; after this, w + count * w
  // is at most n.
  if (count > (n - w) / w) return;
  const char* names = reinterpret_cast<const char*>(p + w + count * w);
  uint64_t names_size = n - w - count * w;
  uint64_t pos = 0;
  in->armap.clear();
  in->armap.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    // With fewer names than the count promises, the map ends at the last name found.
    if (pos >= names_size) break;
    const char* s = names + pos;
    size_t len = strnlen(s, static_cast<size_t>(names_size - pos));
    ozmo_archive_symbol c;
    c.name = pool_strdup(ofile, s, len);
    c.file_offset = wide ? elf::Big::r64(p + w + i * w) : elf::Big::r32(p + w + i * w);
    in->armap.push_back(c);
    pos += len + 1;
  }
  ofile->has_armap = true;
}

// Keeps the closing slash, so a name can be appended directly; a path without a slash gives an
// empty string.
std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

namespace ozmo_impl {

// Recognises an archive by its magic and reads the special members at its front, leaving
// first_member at the first ordinary header. The long-name table has to be found here, because
// open_member needs it to resolve "/22"-style names.
const ozmo_target* archive_p(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  // (the magic comes through the window: an object tried as an archive
  // first keeps its pages unmapped)
  const unsigned char* magic = in->size < 8 ? nullptr : thread_window().bytes(ofile, in->data, 8, kHeadRead);
  if (!magic || (memcmp(magic, ARMAG, 8) != 0 && memcmp(magic, THINMAG, 8) != 0)) {
    ozmo_set_error(ozmo_error_wrong_format);
    return nullptr;
  }
  ofile->is_thin_archive = memcmp(magic, THINMAG, 8) == 0;
  ofile->has_armap = false;
  uint64_t off = 8;
  in->long_names = nullptr;
  in->long_names_size = 0;
  // Leading special members: the symbol maps and the long-name table.
  for (int k = 0; k < 3; ++k) {
    Header h;
    if (off >= in->size) break;
    if (!read_header(ofile, off, &h)) return nullptr;
    uint64_t data = off + AR_HDR;
    bool special = h.name == "/" || h.name == "/SYM64/" || h.name == "//";
    // Special members keep their contents inside the archive even when it is thin, so their size
    // must fit in both kinds.
    if (special && h.size > in->size - data) {
      ozmo_set_error(ozmo_error_malformed_archive);
      return nullptr;
    }
    if (h.name == "/" || h.name == "/SYM64/") {
      read_symbol_map(ofile, in->data + data, h.size, h.name != "/");
    } else if (h.name == "//") {
      in->long_names = reinterpret_cast<const char*>(in->data + data);
      in->long_names_size = h.size;
    } else {
      break;
    }
    // Headers start at even offsets, so an odd-sized member is followed by one padding byte. This
    // can step one past the end when that byte is absent, which archive_next treats as the end.
    off = data + h.size + (h.size & 1);
  }
  in->first_member = off;
  ozmo_set_error(ozmo_error_none);
  return ofile->target_vec == &plugin_target ? &plugin_target : ofile->target_vec;
}

namespace {

// Gives the handle of the member whose header is at off. Handles are remembered in in->members by
// header offset, so walking the archive and looking up a symbol yield the same handle for the same
// member.
ozmo* open_member(ozmo* archive, uint64_t off) {
  ozmo_internal* in = archive->in;
  for (auto& m : in->members)
    if (m.header_offset == off && m.member) return m.member;
  Header h;
  if (!read_header(archive, off, &h)) return nullptr;
  uint64_t data = off + AR_HDR;
  uint64_t avail = in->size - data;
  std::string name;
  uint64_t extra;
  if (!member_name(archive, h, &name, &extra, in->data + data, avail)) return nullptr;
  std::string filename = name;
  ozmo* m;
  if (archive->is_thin_archive) {
    // A relative name in a thin archive counts from the archive's directory, not the current one:
    // "a.o" in "lib/x.a" opens "lib/a.o".
    filename = name[0] == '/' ? name : dir_of(in->path.empty() ? std::string(archive->filename) : in->path) + name;
    // Only ordinary files can be members (a device or pipe named by a
    // thin archive would never end).
    struct stat st;
    // O_NONBLOCK keeps the open itself from waiting on a pipe with no writer; fstat then looks at
    // the opened descriptor, so the check and the later reads concern the same file.
    int fd = open(filename.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) close(fd);
      ozmo_set_error(ozmo_error_malformed_archive);
      return nullptr;
    }
    m = ozmo_fdopenr(filename.c_str(), archive->target_vec->name, fd);
    if (!m) return nullptr;
    m->in->path = filename;
  } else {
    if (h.size > avail) {
      ozmo_set_error(ozmo_error_malformed_archive);
      return nullptr;
    }
    m = new_handle(filename.c_str());
    m->in->bytes = in->bytes;
    // The member's data points into the archive's own bytes, past the header and a "#1/" name, and
    // nothing is copied here.
    m->in->data = in->data + data + extra;
    m->in->size = h.size - extra;
    m->origin = archive->origin + data + extra;
  }
  m->target_vec = archive->target_vec;
  m->parent_archive = archive;
  // proxy_origin is the header's offset, not that of the contents; archive_next starts from it to
  // find the following member.
  m->proxy_origin = off;
  m->flags |= archive->flags & (OZMO_DECOMPRESS | OZMO_FLAGS_SAVED);
  m->in->member_name = name;
  m->in->member_info.mtime = static_cast<time_t>(h.mtime);
  m->in->member_info.uid = h.uid;
  m->in->member_info.gid = h.gid;
  m->in->member_info.mode = h.mode;
  m->in->member_info.size = h.size - extra;
  m->in->member_info.from_archive = true;
  m->in->member_info_set = true;
  m->mtime = static_cast<time_t>(h.mtime);
  m->mtime_set = true;
  in->members.push_back({off, m});
  return m;
}

}  // namespace

// Steps from previous, or from first_member when previous is null, to the next ordinary member.
// Running off the end sets ozmo_error_no_more_archived_files, which lets a caller tell the finish
// from a broken archive.
ozmo* archive_next(ozmo* archive, ozmo* previous) {
  ozmo_internal* in = archive->in;
  if (archive->format != ozmo_archive) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  uint64_t off;
  if (!previous) {
    off = in->first_member;
  } else {
    Header h;
    if (!read_header(archive, previous->proxy_origin, &h)) return nullptr;
    off = previous->proxy_origin + AR_HDR;
    // A thin archive has headers back to back, since the contents are separate files. In a regular
    // one a header at 8 with size 5 ends at 73, and the next header is at 74.
    if (!archive->is_thin_archive) {
      off += h.size;
      off += off & 1;
    }
  }
  // Skip a long-name table that is not at the front.
  for (;;) {
    if (off >= in->size) {
      ozmo_set_error(ozmo_error_no_more_archived_files);
      return nullptr;
    }
    Header h;
    if (!read_header(archive, off, &h)) return nullptr;
    if (h.name == "//" || h.name == "/" || h.name == "/SYM64/") {
      if (h.size > in->size - off - AR_HDR) {
        ozmo_set_error(ozmo_error_malformed_archive);
        return nullptr;
      }
      off += AR_HDR + h.size + (h.size & 1);
      continue;
    }
    break;
  }
  return open_member(archive, off);
}

// Opens the member that defines the index-th symbol of the archive's index; several symbols may
// lead to the same member.
ozmo* archive_elt_at_index(ozmo* archive, ozmo_symindex index) {
  ozmo_internal* in = archive->in;
  if (index < 0 || static_cast<size_t>(index) >= in->armap.size()) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  return open_member(archive, in->armap[static_cast<size_t>(index)].file_offset);
}

}  // namespace ozmo_impl

ozmo* ozmo_openr_next_archived_file(ozmo* archive, ozmo* previous) {
  if (archive->format != ozmo_archive || !archive->target_vec->openr_next_archived_file) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  return archive->target_vec->openr_next_archived_file(archive, previous);
}
ozmo* ozmo_get_elt_at_index(ozmo* archive, ozmo_symindex index) {
  if (archive->format != ozmo_archive) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  return archive_elt_at_index(archive, index);
}
// Iterates over the index: pass OZMO_NO_MORE_SYMBOLS to start, then the value returned last. The
// entry points into the armap vector, so it stays valid only while that vector is unchanged.
ozmo_symindex ozmo_get_next_mapent(ozmo* archive, ozmo_symindex previous, ozmo_archive_symbol** entry) {
  if (!archive->has_armap) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return OZMO_NO_MORE_SYMBOLS;
  }
  ozmo_symindex next = previous == OZMO_NO_MORE_SYMBOLS ? 0 : previous + 1;
  if (next < 0 || static_cast<size_t>(next) >= archive->in->armap.size()) return OZMO_NO_MORE_SYMBOLS;
  *entry = &archive->in->armap[static_cast<size_t>(next)];
  return next;
}
// Rewrites just the 12-byte time field of the index header in the file on disk. This requires the
// index to be the first member, at offset 8, which puts the field at 8 + 16 = 24. The bytes held
// by the handle are not updated.
bool ozmo_update_armap_timestamp(ozmo* archive) {
  ozmo_internal* in = archive->in;
  if (archive->format != ozmo_archive || !archive->has_armap || in->size < 8 + AR_HDR) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  Header h;
  if (!read_header(archive, 8, &h) || (h.name != "/" && h.name != "/SYM64/")) {
    ozmo_set_error(ozmo_error_no_armap);
    return false;
  }
  std::string stamp = std::to_string((archive->flags & OZMO_DETERMINISTIC_OUTPUT) ? 0 : time(nullptr));
  // The field is exactly 12 bytes wide, so the number is padded with blanks to overwrite all of
  // the old one.
  stamp.resize(12, ' ');
  int fd = open(in->path.empty() ? archive->filename : in->path.c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, stamp.data(), 12, 8 + 16) != 12) {
    if (fd >= 0) close(fd);
    ozmo_set_error(ozmo_error_system_call);
    return false;
  }
  close(fd);
  return true;
}
// Sets the first member to write; archive_write follows the archive_next links from it, so the
// list must be complete by then.
bool ozmo_set_archive_head(ozmo* output, ozmo* head) {
  if (output->format != ozmo_archive || !output->in->writing) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  output->archive_head = head;
  return true;
}
unsigned _ozmo_srec_len = 16;
bool _ozmo_srec_forceS3 = false;

const char* ozmo_get_member_name(const ozmo* ofile) {
  if (!ofile->in->member_name.empty()) return ofile->in->member_name.c_str();
  return ofile->filename;
}
bool ozmo_get_member_info(ozmo* member, ozmo_member_info* info) {
  if (!member->in->member_info_set) return false;
  *info = member->in->member_info;
  return true;
}
// Replaces the time, owner and mode that archive_write will put in the member's header. The size
// there comes from the contents, not from this record.
void ozmo_set_member_info(ozmo* member, const ozmo_member_info* info) {
  member->in->member_info = *info;
  member->in->member_info_set = true;
}

// ------------------------------------------------------------ writing
namespace {

// Overwrites exactly width bytes, padding with blanks and cutting a longer value, so neighbouring
// fields and the header's length are not disturbed.
void put_field(std::string& hdr, size_t at, size_t width, const std::string& v) {
  for (size_t i = 0; i < width; ++i) hdr[at + i] = i < v.size() ? v[i] : ' ';
}

std::string make_header(const std::string& name, uint64_t mtime, unsigned uid, unsigned gid, unsigned mode,
                        uint64_t size) {
  std::string h(AR_HDR, ' ');
  put_field(h, 0, 16, name);
  put_field(h, 16, 12, std::to_string(mtime));
  put_field(h, 28, 6, std::to_string(uid));
  put_field(h, 34, 6, std::to_string(gid));
  // The mode is the one field in octal, matching the base 8 in read_header.
  char m[16];
  snprintf(m, sizeof m, "%o", mode);
  put_field(h, 40, 8, m);
  put_field(h, 48, 10, std::to_string(size));
  h[58] = '`';
  h[59] = '\n';
  return h;
}

const char* base_name(const char* p) {
  const char* s = strrchr(p, '/');
  return s ? s + 1 : p;
}

// Path of file relative to the directory of archive (thin archives).
std::string relative_to_archive(const std::string& archive, const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  char ra[PATH_MAX], rf[PATH_MAX];
  std::string adir = dir_of(archive);
  if (adir.empty()) return file;
  if (!realpath(adir.c_str(), ra) || !realpath(file.c_str(), rf)) return file;
  std::string a = std::string(ra) + "/", f = rf;
  size_t common = 0;
  // The common part only ever ends after a slash, so "/x/ab/" and "/x/ac/" share "/x/" and not
  // "/x/a".
  for (size_t i = 0; i < a.size() && i < f.size() && a[i] == f[i]; ++i)
    if (a[i] == '/') common = i + 1;
  std::string rel;
  for (size_t i = common; i < a.size(); ++i)
    if (a[i] == '/') rel += "../";
  return rel + f.substr(common);
}

// The names the symbol index gives an ELF relocatable object, read straight
// from its symbol table: defined global, weak and unique symbols and commons,
// no section symbols, no empty names -- what the general reader's symbols
// give, without building the whole object.  False when the file is not such
// an object or anything in its tables is out of bounds (the caller then
// takes the general path).
template <int size, bool big>
bool elf_index_symbols(const unsigned char* p, uint64_t n, std::vector<std::string>* out) {
  using E = elf::Endian<big>;
  constexpr uint64_t ehsize = size == 32 ? 52 : 64, shsize = size == 32 ? 40 : 64, symsize = size == 32 ? 16 : 24;
  if (n < ehsize || E::r16(p + 16) != elf::ET_REL) return false;
  uint64_t shoff = size == 32 ? E::r32(p + 32) : E::r64(p + 40);
  unsigned shentsize = E::r16(p + (size == 32 ? 46 : 58)), shnum = E::r16(p + (size == 32 ? 48 : 60));
  // A section count of 0 is left to the general path, since ELF uses it when the real count is
  // stored elsewhere. The division checks that the whole section table lies inside the file
  // without overflowing.
  if (shentsize != shsize || shnum == 0 || shoff > n || (n - shoff) / shsize < shnum) return false;
  auto sh = [&](unsigned i) { return p + shoff + uint64_t(i) * shsize; };
  auto sh_type = [&](unsigned i) { return E::r32(sh(i) + 4); };
  auto sh_offset = [&](unsigned i) { return size == 32 ? E::r32(sh(i) + 16) : E::r64(sh(i) + 24); };
  auto sh_size = [&](unsigned i) { return size == 32 ? E::r32(sh(i) + 20) : E::r64(sh(i) + 32); };
  auto sh_link = [&](unsigned i) { return E::r32(sh(i) + (size == 32 ? 24 : 40)); };
  unsigned symtab = 0;
  for (unsigned i = 1; i < shnum && !symtab; ++i)
    if (sh_type(i) == elf::SHT_SYMTAB) symtab = i;
  out->clear();
  // An object without a symbol table is a valid answer with no names, not a reason for the general
  // path.
  if (!symtab) return true;
  uint64_t off = sh_offset(symtab), bytes = sh_size(symtab);
  unsigned link = sh_link(symtab);
  if (off > n || bytes > n - off || link == 0 || link >= shnum || sh_type(link) != elf::SHT_STRTAB) return false;
  uint64_t str_off = sh_offset(link), str_size = sh_size(link);
  if (str_off > n || str_size > n - str_off) return false;
  const char* strs = reinterpret_cast<const char*>(p + str_off);
  // Entry 0 of an ELF symbol table is the reserved null symbol.
  for (uint64_t k = 1; k < bytes / symsize; ++k) {
    const unsigned char* y = p + off + k * symsize;
    uint32_t name = E::r32(y);
    unsigned char info = y[size == 32 ? 12 : 4];
    unsigned shndx = E::r16(y + (size == 32 ? 14 : 6));
    unsigned bind = elf::elf_st_bind(info), type = elf::elf_st_type(info);
    // The real section index is kept in a separate table, which this reader does not follow.
    if (shndx == elf::SHN_XINDEX) return false;
    if (type == elf::STT_SECTION || shndx == elf::SHN_UNDEF) continue;
    bool global = bind == elf::STB_GLOBAL || bind == elf::STB_WEAK || bind == elf::STB_ZOV_UNIQUE;
    // A common symbol is indexed whatever its binding, as in the general path's test in
    // archive_write.
    if (!global && shndx != elf::SHN_COMMON) continue;
    if (name >= str_size) return false;
    size_t len = strnlen(strs + name, static_cast<size_t>(str_size - name));
    if (len == str_size - name) return false;  // not terminated inside the table
    if (len) out->emplace_back(strs + name, len);
  }
  return true;
}

// Picks the reader by the class and byte order in the ELF identification bytes. Other values
// return false, so the caller falls back to the general path.
bool elf_index_symbols(const unsigned char* p, uint64_t n, std::vector<std::string>* out) {
  if (n < 16 || memcmp(p, "\177ELF", 4) != 0 || p[6] != 1) return false;
  bool big = p[5] == 2;
  if (p[5] != 1 && !big) return false;
  if (p[4] == 1) return big ? elf_index_symbols<32, true>(p, n, out) : elf_index_symbols<32, false>(p, n, out);
  if (p[4] == 2) return big ? elf_index_symbols<64, true>(p, n, out) : elf_index_symbols<64, false>(p, n, out);
  return false;
}

// Writes pieces of memory to a file with as few calls as it can.
class Gather_writer {
 public:
  explicit Gather_writer(int fd) : fd_(fd) {}
  // Stores only the pointer and length, so the bytes must stay in place and unchanged until a
  // flush has written them. Empty pieces are dropped and a full batch is flushed first, so add
  // itself can fail with a write error.
  bool add(const unsigned char* p, size_t n) {
    if (n == 0) return true;
    if (count_ == max_pieces && !flush()) return false;
    pieces_[count_].iov_base = const_cast<unsigned char*>(p);
    pieces_[count_].iov_len = n;
    ++count_;
    return true;
  }
  // Repeats writev until the batch is out, as one call may write only part of it. With pieces of
  // 60 and 100 bytes and 90 written, the first is dropped and the second continues at byte 30 with
  // 70 left. A result of 0 counts as failure, which also prevents an endless loop.
  bool flush() {
    struct iovec* v = pieces_;
    int left = count_;
    while (left > 0) {
      ssize_t n = writev(fd_, v, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ozmo_set_error(ozmo_error_system_call);
        return false;
      }
      size_t done = static_cast<size_t>(n);
      while (left > 0 && done >= v->iov_len) {
        done -= v->iov_len;
        ++v;
        --left;
      }
      if (left > 0) {
        v->iov_base = static_cast<unsigned char*>(v->iov_base) + done;
        v->iov_len -= done;
      }
    }
    count_ = 0;
    return true;
  }

 private:
  static constexpr int max_pieces = 1024;
  int fd_;
  struct iovec pieces_[max_pieces];
  int count_ = 0;
};

}  // namespace

namespace ozmo_impl {

// Works in passes: collect the members and their symbols, choose header names, compute every
// header offset, then emit index, long names and members. The offsets must come before the index
// because the index stores them. The result goes straight to the file if one is open, otherwise
// into in->out.
bool archive_write(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  bool thin = ofile->is_thin_archive;
  bool det = (ofile->flags & OZMO_DETERMINISTIC_OUTPUT) != 0;
  bool traditional = (ofile->flags & OZMO_TRADITIONAL_FORMAT) != 0;
  struct Member {
    ozmo* m;
    std::string name;
    const unsigned char* data;
    uint64_t size;
    ozmo_member_info info;
    std::vector<std::string> symbols;
  };
  std::vector<Member> members;
  std::string long_names;
  for (ozmo* m = ofile->archive_head; m; m = m->archive_next) {
    Member mm;
    mm.m = m;
    const char* fname = m->in->member_name.empty() ? (m->filename ? m->filename : "") : m->in->member_name.c_str();
    mm.name = thin ? relative_to_archive(in->path, m->in->path.empty() ? fname : m->in->path) : base_name(fname);
    // A member built in memory has its contents in its own out buffer, one read from a file in
    // data. Only the pointer is kept, so the member handles must stay alive and unmodified until
    // the writing is done.
    mm.data = m->in->writing ? m->in->out.data() : m->in->data;
    mm.size = m->in->writing ? m->in->out.size() : m->in->size;
    mm.info = m->in->member_info;
    if (!m->in->member_info_set) {
      mm.info.mtime = m->mtime;
      mm.info.mode = 0644;
    }
    // A member not read yet, opened with the plugin target that recognises
    // every ELF file, when no plugin may claim it: its index names come from
    // its ELF symbol table directly when that is sound.
    bool quick = m->format == ozmo_unknown && !m->in->writing && m->target_vec == &plugin_target && !plugin_named();
    if (ofile->has_armap && !(quick && elf_index_symbols(mm.data, mm.size, &mm.symbols))) {
      // A member that is not an object simply adds no names; the error its failed check may have
      // set is put back so it does not look like a failure of the archive.
      ozmo_error_code saved = ozmo_get_error();
      mm.symbols.clear();
      if (m->format == ozmo_object || (m->format == ozmo_unknown && ozmo_check_format(m, ozmo_object))) {
        long need = ozmo_get_symtab_upper_bound(m);
        if (need > 0) {
          std::vector<ozmo_symbol*> syms(static_cast<size_t>(need) / sizeof(ozmo_symbol*) + 1);
          long n = ozmo_canonicalize_symtab(m, syms.data());
          for (long i = 0; i < n; ++i) {
            const ozmo_symbol* y = syms[static_cast<size_t>(i)];
            if (!y || !*y->name) continue;
            if ((y->flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK | OZMO_SYM_INDIRECT | OZMO_SYM_ZOV_UNIQUE)) ||
                ozmo_is_com_section(y->section)) {
              // A weak symbol may be undefined too, and the index must name only members that can
              // supply the symbol.
              if (ozmo_is_und_section(y->section)) continue;
              if (y->flags & OZMO_SYM_SECTION_SYM) continue;
              mm.symbols.emplace_back(y->name);
            }
          }
        }
      }
      ozmo_set_error(saved);
    }
    members.push_back(std::move(mm));
  }
  // Header names, with long names where needed.
  std::vector<std::string> header_names;
  for (Member& mm : members) {
    std::string n = mm.name;
    if (traditional && !thin && n.size() > 15) n = n.substr(0, 15);
    // Fifteen characters and the closing "/" just fill the 16-byte field; longer names go to the
    // table.
    if (thin || n.size() > 15 || n.find(' ') != std::string::npos) {
      // The offset is taken before the name is appended. A first name of 20 characters gets "/0"
      // and adds 22 bytes with its "/\n", so the next gets "/22".
      header_names.push_back("/" + std::to_string(long_names.size()));
      long_names += n + "/\n";
    } else {
      header_names.push_back(n + "/");
    }
  }
  // Keeping the table's length even lets member_offsets and the output add it without a padding
  // byte.
  if (long_names.size() & 1) long_names += '\n';
  std::vector<unsigned char>& out = in->out;
  out.clear();
  const char* mag = thin ? THINMAG : ARMAG;
  out.insert(out.end(), mag, mag + 8);
  // Offsets of member headers, given the size of the maps in front of them.
  size_t nsyms = 0, names_bytes = 0;
  for (Member& mm : members) {
    nsyms += mm.symbols.size();
    for (auto& s : mm.symbols) names_bytes += s.size() + 1;
  }
  bool want_map = ofile->has_armap;
  // Must follow the output below byte for byte. With w = 4, two symbols and 9 bytes of names, the
  // index takes 4 + 8 + 9 = 21 bytes, padded to 22, so what follows it starts at 8 + 60 + 22 = 90.
  auto member_offsets = [&](unsigned w, std::vector<uint64_t>* offs) {
    uint64_t off = 8;
    if (want_map) {
      uint64_t msize = w + nsyms * w + names_bytes;
      off += AR_HDR + msize + (msize & 1);
    }
    if (!long_names.empty()) off += AR_HDR + long_names.size();
    offs->clear();
    for (Member& mm : members) {
      offs->push_back(off);
      off += AR_HDR;
      if (!thin) off += mm.size + (mm.size & 1);
    }
    return off;
  };
  std::vector<uint64_t> offs;
  unsigned w = 4;
  uint64_t total = member_offsets(4, &offs);
  // Offsets that no longer fit in 32 bits need the wide index; it is larger itself, so all the
  // offsets are computed again.
  if (total > 0xffffffffu) {
    w = 8;
    total = member_offsets(8, &offs);
  }
  // Everything is gathered in `out` when there is no file to write to yet;
  // else `out` takes the maps only (see below).
  bool streaming = in->fd >= 0;
  if (!streaming) out.reserve(static_cast<size_t>(total));
  if (want_map) {
    std::vector<unsigned char> map;
    map.resize(w + nsyms * w);
    if (w == 4) elf::Big::w32(map.data(), static_cast<uint32_t>(nsyms));
    else elf::Big::w64(map.data(), nsyms);
    size_t k = 0;
    // One offset per symbol, repeated for a member with several. The names below are appended in
    // the same member and symbol order, which is all that pairs them.
    for (size_t i = 0; i < members.size(); ++i)
      for (size_t j = 0; j < members[i].symbols.size(); ++j, ++k) {
        if (w == 4) elf::Big::w32(map.data() + w + k * w, static_cast<uint32_t>(offs[i]));
        else elf::Big::w64(map.data() + w + k * w, offs[i]);
      }
    for (Member& mm : members)
      for (auto& s : mm.symbols) {
        map.insert(map.end(), s.begin(), s.end());
        map.push_back(0);
      }
    if (map.size() & 1) map.push_back(0);  // the names are padded inside the map
    time_t now = det ? 0 : time(nullptr);
    std::string h = make_header(w == 4 ? "/" : "/SYM64/", static_cast<uint64_t>(now), 0, 0, 0, map.size());
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), map.begin(), map.end());
    if (map.size() & 1) out.push_back('\n');
  }
  if (!long_names.empty()) {
    // Time, owner and mode stay blank here; parse_number reads them back as 0.
    std::string h(AR_HDR, ' ');
    put_field(h, 0, 16, "//");
    put_field(h, 48, 10, std::to_string(long_names.size()));
    h[58] = '`';
    h[59] = '\n';
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), long_names.begin(), long_names.end());
  }
  // With the output file open the members go straight from their own bytes
  // to it, gathered a batch at a time; else they are copied behind the maps.
  Gather_writer writer(in->fd);
  // From here until the flush `out` must not change, as the writer holds a pointer into it.
  if (streaming && !writer.add(out.data(), out.size())) return false;
  // Member headers and padding bytes while streaming: each member adds at
  // most AR_HDR + 1 bytes, so the block never moves once reserved.
  std::vector<unsigned char> heads;
  if (streaming) heads.reserve(members.size() * (AR_HDR + 1));
  for (size_t i = 0; i < members.size(); ++i) {
    Member& mm = members[i];
    uint64_t mtime = det ? 0 : static_cast<uint64_t>(mm.info.mtime);
    unsigned uid = det ? 0 : mm.info.uid, gid = det ? 0 : mm.info.gid;
    // A mode without permission bits becomes 0644; otherwise the low 16 bits are kept, file type
    // included, so 0100644 is written as 100644.
    unsigned mode = det ? 0644 : (mm.info.mode & 07777 ? mm.info.mode & 0177777 : 0644);
    std::string h = make_header(header_names[i], mtime, uid, gid, mode, mm.size);
    bool pad = !thin && (mm.size & 1);
    if (streaming) {
      // Taken before the insert, this is where the new header will begin; the padding byte, if
      // there is one, follows at AR_HDR.
      const unsigned char* at = heads.data() + heads.size();
      heads.insert(heads.end(), h.begin(), h.end());
      if (pad) heads.push_back('\n');
      if (!writer.add(at, AR_HDR) || (!thin && !writer.add(mm.data, mm.size)) ||
          (pad && !writer.add(at + AR_HDR, 1)))
        return false;
      continue;
    }
    out.insert(out.end(), h.begin(), h.end());
    if (!thin) {
      if (mm.size) out.insert(out.end(), mm.data, mm.data + mm.size);
      if (pad) out.push_back('\n');
    }
  }
  if (streaming) {
    // The last batch is still only pointers into `out`, `heads` and the members, so it must be
    // written before `out` is cleared and `heads` goes away.
    if (!writer.flush()) return false;
    out.clear();  // written already
  }
  return true;
}

}  // namespace ozmo_impl
