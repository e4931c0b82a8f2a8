// Archives and library groups.
#include "archive.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cmdline.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "mapfile.h"
#include "options.h"
#include "parameters.h"
#include "plugin.h"
#include "readsyms.h"
#include "script.h"
#include "support/filenames.h"
#include "workqueue.h"

namespace vantor {

// These counters cover all archives and groups of the link. Archive and Lib_group methods bump
// them as they go, and the two report_statistics functions read them with load().
Library_statistics library_statistics;

namespace {
constexpr uint64_t header_size = 60;
}  // namespace

// The list owns its archives, so pointers to them must not be used once it is gone.
Group_archive_list::~Group_archive_list() {
  for (Archive* a : archives_) delete a;
}

// ---------------------------------------------------------------- the rule

Member_inclusion Library_base::inclusion_for_symbol(Global_symbol_table* symtab,
                                                    Output_layout* layout, const char* name,
                                                    Global_symbol** symbol, std::string* why,
                                                    std::string* scratch) {
  // An archive map name may carry a version, "foo@V1" or "foo@@V1". The bare part is copied into
  // the caller's scratch string, so bare stays valid only until scratch is changed again.
  const char* at = strchr(name, '@');
  Global_symbol* sym;
  const char* bare = name;
  if (at != nullptr) {
    scratch->assign(name, static_cast<size_t>(at - name));
    bare = scratch->c_str();
    if (at[1] == '@') {
      // For "foo@@V1" the versioned entry counts only while it is a strong undefined reference. If
      // it is absent, defined or weak, the unversioned "foo" is looked up instead, since a default
      // version can also satisfy plain references. "foo@V1" has no such fallback.
      sym = symtab->find_symbol(bare, at + 2);
      if (sym == nullptr || !sym->is_undefined() || sym->is_weak())
        sym = symtab->find_symbol(bare, nullptr);
    } else {
      sym = symtab->find_symbol(bare, at + 1);
    }
  } else {
    sym = symtab->find_symbol(name, nullptr);
  }
  *symbol = sym;
  // A definition already exists, so the member is not needed for this name. Callers treat this
  // answer as final, unlike SHOULD_INCLUDE_UNKNOWN.
  if (sym != nullptr && !sym->is_undefined()) return SHOULD_NOT_INCLUDE;
  // The script is going to define this name itself, so pulling in a member for it would compete
  // with that assignment.
  if (sym != nullptr && layout->script_settings()->has_pending_assignment(bare))
    return SHOULD_NOT_INCLUDE;
  // A strong undefined reference is the ordinary reason to load a member. The empty reason leaves
  // the map file to name the symbol instead. A weak undefined reference does not return here: by
  // itself it does not load a member, but the option checks below still may.
  if (sym != nullptr && !sym->is_weak()) {
    why->clear();
    return SHOULD_INCLUDE;
  }
  const General_options& options = parameters->options();
  if (options.undefined().count(bare) != 0) {
    why->assign("-u ").append(bare);
    return SHOULD_INCLUDE;
  }
  if (options.export_dynamic_symbol().count(bare) != 0) {
    why->assign("--export-dynamic-symbol ").append(bare);
    return SHOULD_INCLUDE;
  }
  if (layout->script_settings()->refers_to_symbol(bare)) {
    // The extra 100 bytes leave room for the message text around the name, which may be longer
    // once translated. snprintf bounds the write in any case.
    std::vector<char> buffer(strlen(bare) + 100);
    snprintf(buffer.data(), buffer.size(), _("script or expression reference to %s"), bare);
    *why = buffer.data();
    return SHOULD_INCLUDE;
  }
  if (!options.relocatable()) {
    const char* entry = parameters->entry_symbol();
    if (entry != nullptr && strcmp(entry, bare) == 0) {
      why->assign("entry symbol ").append(bare);
      return SHOULD_INCLUDE;
    }
  }
  // Nothing wants the name yet. The caller must ask again after other members are loaded, because
  // they may add a strong reference to it.
  return SHOULD_INCLUDE_UNKNOWN;
}

// ---------------------------------------------------------------- Archive

Archive::Archive(const std::string& name, Input_file* input, bool is_thin,
                 Path_searcher* searcher, Task* task)
    : Library_base(task), name_(name), input_(input), thin_(is_thin), searcher_(searcher) {
  // Worked out once from the archive's own file name, then applied by make_member_object to each
  // ELF member it builds.
  no_export_ = parameters->options().library_excluded(input->file().filename());
}

Archive::~Archive() {
  // The views of members read ahead need their file held while they go.
  bool any = false;
  for (auto& p : preread_) any = any || p.second.result != nullptr;
  // Results that include_member used up are null by now. When none are left there is nothing to
  // free, and the file need not be touched or locked.
  if (!any) return;
  File_read& file = input_->file();
  // The destructor can run with or without the file already locked by the running task, so it
  // locks only when needed and undoes only its own lock.
  bool lock_here = !file.is_locked();
  if (lock_here) file.lock(task());
  for (auto& p : preread_) delete p.second.result;
  if (lock_here) file.unlock_file(task());
}

const std::string& Archive::path() const { return input_->file().filename(); }

bool Archive::whole_archive() const { return input_->position_options().whole_archive; }

std::string Archive::do_library_filename() const { return path(); }

std::pair<int64_t, int64_t> Archive::do_library_mtime() { return input_->file().file_mtime(); }

void Archive::do_visit_unused_symbols(Symbol_visitor_base* visitor) {
  for (const Symbol_map_entry& e : symbols_)
    if (included_.count(e.member_offset) == 0)
      visitor->visit(symbol_names_.c_str() + e.name_offset);
}

// Decodes the 60-byte header h found at offset, and returns the member's size, or -1 after an
// error. The name comes back as "" for the 32-bit symbol map, "/SYM64/" for the 64-bit one and "/"
// for the extended name table; prepare and members recognise the special entries by exactly these
// strings. Names of the form "/N" need extended_names_ to be loaded first.
int64_t Archive::parse_member_header(const unsigned char* h, uint64_t offset, std::string* name,
                                     uint64_t* nested_offset) {
  size_t at = static_cast<size_t>(offset);
  auto malformed = [&](const char* format) -> int64_t {
    // The same bad header can be reached by several walks over the archive. Remembering the last
    // reported offset keeps repeated failures there from printing the message again.
    if (bad_header_reported_.exchange(offset) != offset) link_error(format, name_.c_str(), at);
    return -1;
  };
  if (h[58] != '`' || h[59] != '\n') return malformed(_("%s: malformed archive header at %zu"));
  // The size: decimal digits, then blanks to the end of the field.
  int end = 10;
  while (end > 0 && h[48 + end - 1] == ' ') --end;
  uint64_t size = 0;
  for (int i = 0; i < end; ++i) {
    unsigned char c = h[48 + i];
    // The test runs before the multiplication, so size * 10 plus the digit cannot wrap. A field of
    // blanks only gives end = 0 and hence size 0.
    if (c < '0' || c > '9' || size > (UINT64_MAX - (c - '0')) / 10)
      return malformed(_("%s: malformed archive header size at %zu"));
    size = size * 10 + (c - '0');
  }
  // The result is returned signed with -1 meaning failure, so a size above INT64_MAX could not be
  // told from an error.
  if (size > static_cast<uint64_t>(INT64_MAX))
    return malformed(_("%s: malformed archive header size at %zu"));
  if (nested_offset != nullptr) *nested_offset = 0;
  if (h[0] == '/' && h[1] == ' ') {
    name->clear();
  } else if (memcmp(h, "/SYM64/", 7) == 0) {
    *name = "/SYM64/";
  } else if (h[0] == '/' && h[1] == '/') {
    name->assign(1, '/');
  } else if (h[0] == '/' && h[1] >= '0' && h[1] <= '9') {
    // "/N" or "/N:M", then a blank, inside the 16-byte field.
    uint64_t index = 0, nested = 0;
    // N is an index into the extended name table, and M, when present, is the offset of a member
    // inside a nested archive. "/15:1234 " gives index 15 and nested 1234, while "/15 " leaves
    // nested at 0, which get_file_and_offset reads as "not nested".
    int i = 1;
    bool ok = true;
    for (; i < 16 && h[i] >= '0' && h[i] <= '9'; ++i) {
      if (index > (UINT64_MAX - (h[i] - '0')) / 10) ok = false;
      index = index * 10 + (h[i] - '0');
    }
    if (ok && i < 16 && h[i] == ':') {
      int start = ++i;
      for (; i < 16 && h[i] >= '0' && h[i] <= '9'; ++i) {
        if (nested > (UINT64_MAX - (h[i] - '0')) / 10) ok = false;
        nested = nested * 10 + (h[i] - '0');
      }
      if (i == start) ok = false;
    }
    if (!ok || i >= 16 || h[i] != ' ' || index >= extended_names_.size())
      return malformed(_("%s: bad extended name index at %zu"));
    size_t newline = extended_names_.find('\n', static_cast<size_t>(index));
    // Table entries end in "/\n". With the table "long_member_name.o/\n", index 0 finds the
    // newline at 19 and yields the 18 characters before the slash. The newline == index test must
    // come before the look at newline - 1, which would otherwise fall before the entry, or before
    // the table for index 0.
    if (newline == std::string::npos || newline == index || extended_names_[newline - 1] != '/')
      return malformed(_("%s: bad extended name entry at header %zu"));
    name->assign(extended_names_, static_cast<size_t>(index),
                 newline - 1 - static_cast<size_t>(index));
    if (nested_offset != nullptr) *nested_offset = nested;
  } else {
    // A short name is stored in place and ends at its slash, so "foo.o/" padded with blanks gives
    // "foo.o". The search stays within the 16-byte name field.
    const void* slash = memchr(h, '/', 16);
    if (slash == nullptr)
      return malformed(_("%s: malformed archive header name at %zu"));
    name->assign(reinterpret_cast<const char*>(h),
                 static_cast<const unsigned char*>(slash) - h);
  }
  return static_cast<int64_t>(size);
}

int64_t Archive::read_member_header(uint64_t offset, bool cache, std::string* name,
                                    uint64_t* nested_offset) {
  File_read& file = input_->file();
  // Subtracting from the file size, after checking that offset is not past it, avoids the overflow
  // that offset + header_size could have. In a 100-byte file, offset 50 leaves 50 bytes and fails.
  if (offset > file.filesize() || header_size > file.filesize() - offset) {
    link_error(_("%s: short archive header at %zu"), path().c_str(),
               static_cast<size_t>(offset));
    return -1;
  }
  const unsigned char* h = file.view_bytes(0, offset, header_size, false, cache);
  return parse_member_header(h, offset, name, nested_offset);
}

// Loads the map of symbol names to member offsets; width is the size in bytes of its integers, 4
// or 8. The layout is a count n, then n member offsets, then n NUL-terminated names in the same
// order. The integers are big-endian whatever the target. On bad input it reports an error and
// leaves symbols_ empty, so no member is then chosen through the map.
template <int width>
void Archive::read_symbol_map(uint64_t offset, uint64_t size) {
  File_read& file = input_->file();
  if (size < width || offset > file.filesize() || size > file.filesize() - offset) {
    link_error(_("%s: archive symbol table is truncated"), name_.c_str());
    return;
  }
  const unsigned char* p = file.view_bytes(0, offset, size, true, false);
  uint64_t n = width == 4 ? elf::Big::r32(p) : elf::Big::r64(p);
  // The count comes from the file, so it is checked before anything is sized or indexed by it.
  // Bounding n first also keeps n + 1 from wrapping to 0. With width 4 and n = 2, the count and
  // offsets take 12 bytes, so size / width must be at least 3.
  if (n > UINT32_MAX || n + 1 > size / width) {
    link_error(_("%s: archive symbol table is truncated"), name_.c_str());
    return;
  }
  uint64_t names_start = (n + 1) * width;
  const char* names = reinterpret_cast<const char*>(p + names_start);
  uint64_t names_size = size - names_start;
  // The names are kept as one block, and each entry stores only its offset into it. Later code
  // reads an entry as a C string from that offset.
  symbol_names_.assign(names, static_cast<size_t>(names_size));
  symbols_.reserve(static_cast<size_t>(n));
  uint64_t running = 0;
  uint64_t previous = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const unsigned char* q = p + width * (i + 1);
    uint64_t member = width == 4 ? elf::Big::r32(q) : elf::Big::r64(q);
    if (running >= names_size) {
      link_error(_("%s: bad archive symbol table names"), name_.c_str());
      symbols_.clear();
      return;
    }
    // The terminator must lie inside the table, which proves that each stored name is a complete
    // string and that running moves on by at least one byte.
    const void* nul = memchr(names + running, '\0', static_cast<size_t>(names_size - running));
    if (nul == nullptr) {
      link_error(_("%s: bad archive symbol table names"), name_.c_str());
      symbols_.clear();
      return;
    }
    symbols_.push_back(Symbol_map_entry{static_cast<uint32_t>(running), member});
    // Counts changes of offset rather than distinct members, which is enough when a member's
    // symbols are listed together: 100, 100, 200 adds 2.
    if (i == 0 || member != previous) ++member_count_;
    previous = member;
    running = static_cast<uint64_t>(static_cast<const char*>(nul) - names) + 1;
  }
  // checked_ runs parallel to symbols_, one flag per entry, so it is sized only when the whole map
  // has been accepted.
  checked_.assign(symbols_.size(), false);
}

// Reads the leading special members, and must run before members are looked up. The order matters:
// the symbol map comes first in the file, the extended name table follows it, and reading members
// ahead needs both done because their names may refer to that table.
void Archive::prepare() {
  File_read& file = input_->file();
  // The archive magic takes 8 bytes, so a file of exactly that size is a valid archive with no
  // members.
  if (file.filesize() == 8) return;
  std::string name;
  int64_t size = read_member_header(8, false, &name, nullptr);
  if (size < 0) return;
  uint64_t next = 8;
  if (name.empty() || name == "/SYM64/") {
    if (name.empty())
      read_symbol_map<4>(8 + header_size, static_cast<uint64_t>(size));
    else
      read_symbol_map<8>(8 + header_size, static_cast<uint64_t>(size));
    next = 8 + header_size + static_cast<uint64_t>(size);
    // Members start at even offsets. A map of 21 bytes ends at 8 + 60 + 21 = 89, so the next
    // header is at 90. Without a map, next stays 8 and the first header is examined again as a
    // possible name table.
    next += next & 1;
  } else if (!whole_archive()) {
    link_error(_("%s: no archive symbol table (run ixle)"), name_.c_str());
  }
  // The extended-name table, when the next header is inside the file.
  if (next < file.filesize() && file.filesize() - next >= header_size) {
    int64_t xsize = read_member_header(next, true, &name, nullptr);
    if (xsize >= 0 && name == "/") {
      uint64_t start = next + header_size;
      if (start > file.filesize() || static_cast<uint64_t>(xsize) > file.filesize() - start) {
        link_error(_("%s: bad extended name table"), name_.c_str());
      } else if (xsize > 0) {
        const unsigned char* p = file.view_bytes(0, start, static_cast<uint64_t>(xsize), false, true);
        extended_names_.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(xsize));
      }
    }
  } else if (next < file.filesize()) {
    link_error(_("%s: short archive header at %zu"), path().c_str(), static_cast<size_t>(next));
  }
  const General_options& options = parameters->options();
  // With plugins registered, reading ahead would offer every member to claim_file, needed or not.
  // Members are then built one at a time when include_member asks for them.
  if (options.threads() && options.preread_archive_symbols() &&
      options.plugin_registry == nullptr)
    preread_all_members();
}

// Walks the headers from the start and lists the ordinary members, leaving out the symbol maps and
// the name table. On a damaged header or size it stops and returns what it has found so far.
std::vector<Archive::Member> Archive::members() {
  std::vector<Member> out;
  File_read& file = input_->file();
  uint64_t offset = 8;
  uint64_t end = file.filesize();
  while (offset < end) {
    if (end - offset < header_size) {
      link_error(_("%s: short archive header at %zu"), path().c_str(),
                 static_cast<size_t>(offset));
      break;
    }
    unsigned char header[header_size];
    memcpy(header, file.view_bytes(0, offset, header_size, false, false), header_size);
    Member m;
    m.offset = offset;
    int64_t size = parse_member_header(header, offset, &m.name, &m.nested_offset);
    if (size < 0) break;
    m.size = static_cast<uint64_t>(size);
    bool special = m.name.empty() || m.name == "/" || m.name == "/SYM64/";
    uint64_t next = offset + header_size;
    // A thin archive holds only headers for its ordinary members, whose contents are in other
    // files, so their size must not be skipped. Its special members do have their bytes here.
    if (!thin_ || special) {
      if (m.size > end - next) {
        link_error(_("%s: member at %zu extends past the end of the archive"), name_.c_str(),
                   static_cast<size_t>(offset));
        break;
      }
      next += m.size;
    }
    // For a member at 68 of size 5, the data ends at 133 and the next header is at 134. Each round
    // moves on by at least the header size, so the walk ends, and a pad byte past the end of the
    // file just stops it.
    next += next & 1;
    if (!special) out.push_back(m);
    offset = next;
  }
  return out;
}

// Turns a header offset into the file, position and size where the member's bytes really are. They
// may be in this archive, in a separate file named by a thin archive, or in an archive that a thin
// archive names. Returns false if the header is bad or a file cannot be opened.
bool Archive::get_file_and_offset(uint64_t offset, Input_file** input, uint64_t* data_offset,
                                  uint64_t* size, std::string* member_name) {
  uint64_t nested = 0;
  int64_t member_size = read_member_header(offset, false, member_name, &nested);
  if (member_size < 0) return false;
  *input = input_;
  *data_offset = offset + header_size;
  *size = static_cast<uint64_t>(member_size);
  if (!thin_) {
    // The subtraction cannot go below zero, because read_member_header has already checked that
    // the whole header fits in the file.
    if (*size > input_->file().filesize() - *data_offset) {
      link_error(_("%s: member at %zu extends past the end of the archive"), name_.c_str(),
                 static_cast<size_t>(offset));
      return false;
    }
    return true;
  }
  // Relative names in a thin archive are relative to the archive's directory. For "lib/libx.a" the
  // member "foo.o" becomes "lib/foo.o"; absolute names are left alone.
  if (!member_name->empty() && (*member_name)[0] != '/') {
    const std::string& p = path();
    const char* base = lbasename(p.c_str());
    if (base != p.c_str()) member_name->insert(0, p, 0, static_cast<size_t>(base - p.c_str()));
  }
  if (nested > 0) {
    // Each nested archive is opened and prepared once, then reused for its other members. The key
    // is the name after the directory was added. The recursive call below replaces member_name and
    // the other outputs with those of the inner member.
    auto found = nested_.find(*member_name);
    Archive* archive;
    if (found == nested_.end()) {
      auto* file = new Input_file(member_name->c_str());
      int index = 0;
      if (!file->open(searcher_, task(), &index)) {
        delete file;
        return false;
      }
      archive = new Archive(*member_name, file, false, searcher_, task());
      archive->prepare();
      bool inserted = nested_.emplace(*member_name, archive).second;
      vantor_assert(inserted);
    } else {
      archive = found->second;
    }
    return archive->get_file_and_offset(nested, input, data_offset, size, member_name);
  }
  auto* file = new Input_file(member_name->c_str());
  int index = 0;
  if (!file->open(searcher_, task(), &index)) {
    delete file;
    return false;
  }
  external_members_.push_back(file);
  *input = file;
  *data_offset = 0;
  *size = file->file().filesize();
  return true;
}

// Builds the object for the member whose header is at offset, or returns null. A caller that
// passes unconfigured can tell a member for an unsupported target from other failures; passing
// null gives up that distinction.
Object* Archive::make_member_object(uint64_t offset, bool* unconfigured) {
  if (unconfigured != nullptr) *unconfigured = false;
  Input_file* input;
  uint64_t data_offset, size;
  std::string member_name;
  if (!get_file_and_offset(offset, &input, &data_offset, &size, &member_name)) return nullptr;
  const unsigned char* bytes = nullptr;
  uint64_t count = 0;
  bool is_elf = false;
  if (size > 0) {
    is_elf = probe_elf_header(input, static_cast<int64_t>(data_offset), &bytes, &count);
    // The probe may see bytes that run on past a small member. The clamp keeps the ELF reader
    // inside this member.
    if (count > size) count = size;
  }
  Object* object = nullptr;
  std::string object_name = path();
  object_name.append("(").append(member_name).append(")");
  if (is_elf)
    object = make_elf_object(object_name, input, static_cast<int64_t>(data_offset), bytes,
                             count, unconfigured);
  Plugin_registry* plugins = parameters->options().plugin_registry;
  if (plugins != nullptr) {
    // Plugins are asked about non-ELF members too, so the "not an ELF object" error has to wait
    // until they have declined. If one claims the member, its object replaces the ELF one, which
    // is freed here.
    Object* claimed = plugins->claim_file(input, static_cast<int64_t>(data_offset), size, object);
    if (claimed != nullptr) {
      delete object;
      return claimed;
    }
  }
  if (is_elf) {
    if (object != nullptr) object->set_no_export(no_export_);
    return object;
  }
  link_error(_("%s: member at %zu is not an ELF object"), name_.c_str(),
             static_cast<size_t>(offset));
  return nullptr;
}

// Parses each member's symbols in advance and files them by header offset, where include_member
// looks for them. Members that gave no object are left out, and are not among the offsets
// include_every_member takes from this table.
void Archive::preread_all_members() {
  for (const Member& m : members()) {
    Object* object = make_member_object(m.offset, nullptr);
    if (object == nullptr) continue;
    auto* rd = new Read_symbols_result;
    object->do_read_symbols(rd);
    preread_[m.offset] = Pending_member{object, rd, 0};
  }
}

// Returns false only when the archive should be given up so that the library search can go on; the
// caller must then drop it. On that path the object list is told to abandon the archive rather
// than end it.
bool Archive::add_symbols(Global_symbol_table* symtab, Output_layout* layout,
                          Input_object_list* objects, Map_file_writer* map_writer) {
  ++library_statistics.archives;
  if (whole_archive()) return include_every_member(symtab, layout, objects, map_writer);
  library_statistics.archive_members += member_count_;
  objects->begin_archive(this);
  if (!include_needed_members(symtab, layout, objects, map_writer)) {
    objects->abandon_archive(this);
    return false;
  }
  objects->end_archive(this);
  return true;
}

bool Archive::include_needed_members(Global_symbol_table* symtab, Output_layout* layout,
                                     Input_object_list* objects, Map_file_writer* map_writer) {
  // Repeats passes over the map until one loads nothing, since a loaded member can need a symbol
  // listed earlier. If entry 0 is "g" and entry 1 is "f", and only "f" is wanted, the first pass
  // loads f's member; if that refers to g, the second pass loads g's.
  uint64_t last = invalid_address;
  std::string scratch;
  bool included;
  do {
    included = false;
    for (size_t i = 0; i < symbols_.size(); ++i) {
      if (checked_[i]) continue;
      uint64_t member = symbols_[i].member_offset;
      // Entries for one member usually sit together, so comparing with the last loaded member
      // saves most lookups in included_.
      if (member == last) {
        checked_[i] = true;
        continue;
      }
      if (included_.count(member) != 0) {
        last = member;
        checked_[i] = true;
        continue;
      }
      Global_symbol* symbol = nullptr;
      std::string why;
      Member_inclusion t = inclusion_for_symbol(
          symtab, layout, symbol_names_.c_str() + symbols_[i].name_offset, &symbol, &why,
          &scratch);
      // The entry stays unchecked so that a later pass, or a later call, asks about it again. The
      // other answers are final and set its flag.
      if (t == SHOULD_INCLUDE_UNKNOWN) continue;
      checked_[i] = true;
      if (t == SHOULD_NOT_INCLUDE) continue;
      last = member;
      // Recorded before loading, so the member's remaining map entries are passed over whether or
      // not the object list accepts it.
      included_.insert(member);
      if (!include_member(symtab, layout, objects, member, map_writer, symbol, why)) return false;
      included = true;
    }
  } while (included && !symbols_.empty());
  return true;
}

bool Archive::include_every_member(Global_symbol_table* symtab, Output_layout* layout,
                                   Input_object_list* objects, Map_file_writer* map_writer) {
  // A second call for the same archive must not add its members twice, so it succeeds at once.
  if (all_members_included_) return true;
  all_members_included_ = true;
  objects->begin_archive(this);
  std::vector<uint64_t> offsets;
  if (!preread_.empty()) {
    for (auto& p : preread_) offsets.push_back(p.first);
  } else {
    for (const Member& m : members()) offsets.push_back(m.offset);
  }
  for (uint64_t offset : offsets) {
    ++library_statistics.archive_members;
    if (!include_member(symtab, layout, objects, offset, map_writer, nullptr, "--whole-archive")) {
      objects->abandon_archive(this);
      return false;
    }
  }
  objects->end_archive(this);
  return true;
}

// Loads one member, taking it from the read-ahead table if it is there and building it now
// otherwise. Returns false only for a member of an unsupported target while the archive may still
// be skipped; other failures have no object to add but let the link go on to further errors.
bool Archive::include_member(Global_symbol_table* symtab, Output_layout* layout,
                             Input_object_list* objects, uint64_t offset,
                             Map_file_writer* map_writer, Global_symbol* symbol,
                             const std::string& why) {
  ++library_statistics.archive_members_loaded;
  auto pre = preread_.find(offset);
  if (pre != preread_.end()) {
    Pending_member& pm = pre->second;
    if (map_writer != nullptr)
      map_writer->report_include_archive_member(pm.object->name(), symbol, why);
    if (pm.object != nullptr && objects->add_object(pm.object)) {
      pm.object->do_layout(symtab, layout, pm.result);
      pm.object->do_add_symbols(symtab, pm.result, layout);
      included_member_ = true;
    }
    delete pm.result;
    // Cleared so that the destructor does not free the result a second time.
    pm.result = nullptr;
    return true;
  }
  bool unconfigured = false;
  // Giving up the archive is possible only if it was found by a path search and none of its
  // members has been added. After that its symbols are already in the table and could not be
  // withdrawn.
  bool may_skip = !included_member_ && input_->needs_path_search();
  Object* object = make_member_object(offset, may_skip ? &unconfigured : nullptr);
  if (object == nullptr) return !unconfigured;
  if (map_writer != nullptr)
    map_writer->report_include_archive_member(object->name(), symbol, why);
  Input_file* member_file = object->input_file();
  // An external member of a thin archive (not one inside a nested archive).
  bool external = member_file != nullptr && member_file != input_ && object->offset() == 0;
  if (object->as_pluginobj() != nullptr) {
    object->do_add_symbols(symtab, nullptr, layout);
    included_member_ = true;
  } else if (objects->add_object(object)) {
    Read_symbols_result rd;
    object->do_read_symbols(&rd);
    object->do_layout(symtab, layout, &rd);
    object->do_add_symbols(symtab, &rd, layout);
    object->release_decompressed_sections();
    included_member_ = true;
  } else {
    if (external) member_file->file().unlock_file(task());
    delete object;
    return true;
  }
  if (external) member_file->file().unlock_file(task());
  return true;
}

// Tells whether an entry not yet settled could define the symbol, allowing for versions. The entry
// "foo@@V1" matches foo with no version or with V1, "foo@V1" matches only version V1, and plain
// "foo" matches only an unversioned symbol. "foobar" shares the prefix but matches none of the
// three endings.
bool Archive::map_names_symbol(const Global_symbol* symbol) const {
  const char* name = symbol->name();
  size_t len = strlen(name);
  const char* version = symbol->version();
  for (size_t i = 0; i < symbols_.size(); ++i) {
    if (checked_[i]) continue;
    const char* entry = symbol_names_.c_str() + symbols_[i].name_offset;
    if (strncmp(entry, name, len) != 0) continue;
    const char* rest = entry + len;
    if (rest[0] == '\0') {
      if (version == nullptr) return true;
    } else if (rest[0] == '@' && rest[1] == '@') {
      if (version == nullptr || strcmp(rest + 2, version) == 0) return true;
    } else if (rest[0] == '@') {
      if (version != nullptr && strcmp(rest + 1, version) == 0) return true;
    }
  }
  return false;
}

void Archive::unlock_nested() {
  for (auto& p : nested_) p.second->input_file()->file().unlock_file(task());
}

void Archive::report_statistics() {
  fprintf(stderr, _("%s: archive libraries: %u\n"), linker_program_name,
          library_statistics.archives.load());
  fprintf(stderr, _("%s: total archive members: %u\n"), linker_program_name,
          library_statistics.archive_members.load());
  fprintf(stderr, _("%s: loaded archive members: %u\n"), linker_program_name,
          library_statistics.archive_members_loaded.load());
}

// ---------------------------------------------------------------- Lib_group

Lib_group::Lib_group(size_t member_count, Task* task) : Library_base(task) {
  for (size_t i = 0; i < member_count; ++i) members_.push_back(new Pending_member);
}

Lib_group::~Lib_group() {
  for (Pending_member* m : members_) {
    delete m->result;
    delete m;
  }
}

void Lib_group::do_visit_unused_symbols(Symbol_visitor_base* visitor) {
  // Included members are removed from members_ by add_symbols, so those still here are the unused
  // ones.
  for (Pending_member* m : members_)
    if (m->object != nullptr) m->object->do_for_all_global_symbols(m->result, visitor);
}

// Like the archive loop, this repeats until a pass includes nothing. Each member leaves the list
// once it is included or found to have no symbols, so a later pass asks only about the undecided
// ones.
void Lib_group::add_symbols(Global_symbol_table* symtab, Output_layout* layout,
                            Input_object_list* objects) {
  ++library_statistics.lib_groups;
  library_statistics.lib_group_members += static_cast<unsigned>(members_.size());
  bool included;
  do {
    included = false;
    size_t i = 0;
    while (i < members_.size()) {
      Pending_member* m = members_[i];
      bool remove = false;
      if (m->object == nullptr) {
        vantor_assert(m->result == nullptr);
        remove = true;
      } else if (m->result == nullptr || m->result->symbol_names != nullptr ||
                 m->result->symbols != nullptr) {
        std::string why;
        if (m->object->do_should_include_member(symtab, layout, m->result, &why) ==
            SHOULD_INCLUDE) {
          include_member(symtab, layout, objects, m);
          included = true;
          remove = true;
        }
      } else {
        File_read& file = m->object->input_file()->file();
        // A member without symbols can never be asked for, so its result is freed early. The file
        // is locked meanwhile because the result may hold views of it.
        file.lock(task());
        delete m->result;
        m->result = nullptr;
        file.unlock_file(task());
        remove = true;
      }
      if (remove) {
        delete m;
        // Filling the gap with the last slot makes removal cheap but changes the order, and i must
        // stay put so that the moved member is examined too. The saved serial is what
        // include_member passes on with each object.
        members_[i] = members_.back();
        members_.pop_back();
      } else {
        ++i;
      }
    }
  } while (included);
}

void Lib_group::include_member(Global_symbol_table* symtab, Output_layout* layout,
                               Input_object_list* objects, Pending_member* m) {
  ++library_statistics.lib_group_members_loaded;
  vantor_assert(m->object != nullptr);
  // Plugin objects come with no read result and need no layout step, so they return before the
  // assertion below.
  if (m->object->as_pluginobj() != nullptr) {
    m->object->do_add_symbols(symtab, nullptr, layout);
    return;
  }
  vantor_assert(m->result != nullptr);
  File_read& file = m->object->input_file()->file();
  file.lock(task());
  if (objects->add_object(m->object, m->serial)) {
    m->object->do_layout(symtab, layout, m->result);
    m->object->do_add_symbols(symtab, m->result, layout);
  }
  delete m->result;
  // The caller deletes the slot next, and the result has to be freed first, while the file is
  // locked.
  m->result = nullptr;
  file.unlock_file(task());
}

void Lib_group::report_statistics() {
  fprintf(stderr, _("%s: lib groups: %u\n"), linker_program_name,
          library_statistics.lib_groups.load());
  fprintf(stderr, _("%s: total lib groups members: %u\n"), linker_program_name,
          library_statistics.lib_group_members.load());
  fprintf(stderr, _("%s: loaded lib groups members: %u\n"), linker_program_name,
          library_statistics.lib_group_members_loaded.load());
}

// ---------------------------------------------------------------- tasks

Add_archive_symbols::~Add_archive_symbols() { delete this_blocker_; }

// Waiting on this_blocker_ first keeps libraries in command-line order, on which the choice of
// archive members depends. Only then does the token guarding the symbol table matter.
Task_token* Add_archive_symbols::pending_blocker() {
  if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
  return symbols_being_added();
}

void Add_archive_symbols::claim_locks(Task_lock_set* locks) {
  locks->add(next_blocker_);
  // Holding the archive's file token for the whole run is what lets the Archive methods read the
  // file without locking it themselves.
  locks->add(archive_->input_file()->file().token());
}

// Adds the archive's symbols, then settles who owns the archive: it is deleted on failure, handed
// to the enclosing group, kept by the plugins for a rescan, or deleted as finished. The file's
// lock users and views are released before that, while archive_ is still valid.
void Add_archive_symbols::run(Task_queue* queue) {
  bool added = archive_->add_symbols(symtab_, layout_, objects_, map_writer_);
  archive_->unlock_nested();
  File_read& file = archive_->input_file()->file();
  file.release();
  file.clear_views(File_read::CLEAR_VIEWS_ARCHIVE);
  if (!added) {
    Read_symbols::warn_incompatible_input(item_, archive_->input_file());
    // The retry is given next_blocker_, so later inputs keep waiting until the search has been
    // resolved. The archive is deleted only afterwards, since the warning still uses its input
    // file.
    Read_symbols::queue_search_retry(queue, objects_, symtab_, layout_, searcher_, dirindex_,
                                     map_writer_, item_, group_, next_blocker_);
    delete archive_;
    archive_ = nullptr;
    return;
  }
  if (group_ != nullptr) {
    group_->add(archive_);
    archive_ = nullptr;
    return;
  }
  Plugin_registry* plugins = parameters->options().plugin_registry;
  // A whole archive has already given all its members, so there would be nothing for a rescan to
  // find.
  if (plugins != nullptr && !archive_->whole_archive())
    plugins->keep_archive_for_rescan(archive_);
  else
    delete archive_;
  archive_ = nullptr;
}

std::string Add_archive_symbols::task_label() {
  // The label can be requested after run has given the archive away, when there is no file name
  // left to show.
  if (archive_ == nullptr) return "Add_archive_symbols";
  std::string label = "Add_archive_symbols ";
  return label.append(archive_->input_file()->file().filename());
}

Add_lib_group_symbols::~Add_lib_group_symbols() { delete this_blocker_; }

Task_token* Add_lib_group_symbols::pending_blocker() {
  // The members' symbols must all have been read before any can be chosen, so the readers' token
  // is tested first. run deletes that token and clears the pointer once it has served.
  if (readers_ != nullptr && readers_->is_blocked()) return readers_;
  if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
  return symbols_being_added();
}

void Add_lib_group_symbols::run(Task_queue*) {
  lib_->add_symbols(symtab_, layout_, objects_);
  delete readers_;
  readers_ = nullptr;
}

}  // namespace vantor
