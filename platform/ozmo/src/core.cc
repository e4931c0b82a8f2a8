// Handles, errors, sections, symbols, numbers and targets of libozmo.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "internal.h"
#include "support/alloc.h"
#include "support/filenames.h"

using namespace ozmo_impl;

// ------------------------------------------------------------------ errors
namespace {
// Used by each thread whose own_error is null. A thread inside a Reading_ahead scope writes to
// that object's error instead.
ozmo_error_code last_error = ozmo_error_none;
// A thread that reads ahead of the link keeps its errors to itself.
thread_local ozmo_error_code* own_error = nullptr;
// The result is a reference, so the getter and the setters go through the same choice of variable.
ozmo_error_code& error_now() { return own_error ? *own_error : last_error; }
ozmo* input_error_file = nullptr;
ozmo_error_code input_error_code = ozmo_error_none;
const char* error_program_name = nullptr;
ozmo_error_handler_type error_handler = nullptr;
ozmo_assert_handler_type assert_handler = nullptr;

// ozmo_errmsg indexes this by the code itself, so the order must follow the error enumeration and
// a new code needs its text at the same place. Two entries only hold their position: a system call
// error is answered from strerror, and the text with the two %s is built by hand.
const char* const error_texts[] = {
    "no error",
    "system call error",
    "invalid object-file target",
    "file in wrong format",
    "archive object file in wrong format",
    "invalid operation",
    "memory exhausted",
    "no symbols",
    "archive has no index; run ixle to add one",
    "no more archived files",
    "malformed archive",
    "DSO missing from command line",
    "file format not recognized",
    "file format is ambiguous",
    "section has no contents",
    "nonrepresentable section on output",
    "symbol needs debug section which does not exist",
    "bad value",
    "file truncated",
    "file too big",
    "sorry, cannot handle this file",
    "error reading %s: %s",
    "invalid error code",
};
}  // namespace

ozmo_error_code ozmo_get_error(void) { return error_now(); }
// A code outside the enumeration is stored as ozmo_error_invalid_error_code, so what is read back
// can be used as an index into error_texts.
void ozmo_set_error(ozmo_error_code code) {
  if (code < ozmo_error_none || code > ozmo_error_invalid_error_code) code = ozmo_error_invalid_error_code;
  error_now() = code;
}
// Only the handle's pointer is kept. Its filename is read when ozmo_errmsg builds the text, so the
// input must still be open at that time.
void ozmo_set_input_error(ozmo* input, ozmo_error_code code) {
  input_error_file = input;
  input_error_code = code;
  error_now() = ozmo_error_on_input;
}
// For a system call error the text comes from errno as it is now, so ask before another library
// call changes it. For an error on an input the result points into one static buffer, which the
// next such message overwrites; other results need no copying for that reason.
const char* ozmo_errmsg(ozmo_error_code code) {
  if (code == ozmo_error_system_call) return strerror(errno);
  if (code == ozmo_error_on_input) {
    static std::string buf;
    buf = "error reading ";
    buf += input_error_file && input_error_file->filename ? input_error_file->filename : "(unknown)";
    buf += ": ";
    // The inner code goes through this function again. An inner code that is itself "on input"
    // would recurse without end, so it is replaced by the invalid code.
    buf += ozmo_errmsg(input_error_code == ozmo_error_on_input ? ozmo_error_invalid_error_code
                                                               : input_error_code);
    return buf.c_str();
  }
  if (code < ozmo_error_none || code > ozmo_error_invalid_error_code) code = ozmo_error_invalid_error_code;
  return error_texts[code];
}
// stdout is flushed first so that ordinary output printed earlier appears before the message when
// both streams go to the same place.
void ozmo_perror(const char* message) {
  fflush(stdout);
  if (message && *message)
    fprintf(stderr, "%s: %s\n", message, ozmo_errmsg(ozmo_get_error()));
  else
    fprintf(stderr, "%s\n", ozmo_errmsg(ozmo_get_error()));
}
void ozmo_set_error_program_name(const char* name) {
  error_program_name = name;
  xmalloc_set_program_name(name);
}
namespace ozmo_impl {
// An installed handler takes over completely: it gets the bare format and arguments, with neither
// the program name nor the newline that the stderr path adds.
void report_error_v(const char* fmt, va_list ap) {
  if (error_handler) {
    error_handler(fmt, ap);
    return;
  }
  if (error_program_name) fprintf(stderr, "%s: ", error_program_name);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
}
void report_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report_error_v(fmt, ap);
  va_end(ap);
}
}  // namespace ozmo_impl

// The previous handler is returned so that a caller can put it back. Null brings back the printing
// on stderr in report_error_v.
ozmo_error_handler_type ozmo_set_error_handler(ozmo_error_handler_type handler) {
  ozmo_error_handler_type old = error_handler;
  error_handler = handler;
  return old;
}
ozmo_assert_handler_type ozmo_set_assert_handler(ozmo_assert_handler_type handler) {
  ozmo_assert_handler_type old = assert_handler;
  assert_handler = handler;
  return old;
}

namespace {
// Declared ahead because free_handle and the functions that open outputs use it before its
// definition further down.
std::vector<ozmo*>& open_outputs();
}  // namespace

// ---------------------------------------------------------------- set-up
namespace {
const ozmo_target* default_target = &elf32_littlearm_target;
}  // namespace

unsigned ozmo_init(void) { return OZMO_INIT_MAGIC; }

// An unknown name leaves the old default in place. Handles already open keep the target they were
// given; only later opens, and the checks that compare with the default, see the change.
bool ozmo_set_default_target(const char* name) {
  // The configured triplet names the target the toolchain builds for.
  if (name && strcmp(name, "arm-velmor-linux-dorarod") == 0) name = "elf32-littlearm";
  const ozmo_target* t = ozmo_find_target(name, nullptr);
  if (!t) return false;
  default_target = t;
  return true;
}
const ozmo_target* ozmo_get_default_target(void) { return default_target; }

// ------------------------------------------------------------ standard sections
namespace {
// One set of standard sections serves the whole process. They have no owner, and that is why
// functions that reach for a section's file test sec->owner first.
ozmo_symbol std_symbols[4];
ozmo_section std_sections[4];
ozmo_symbol* std_symbol_ptrs[4];
struct Std_init {
  Std_init() {
    const char* names[4] = {"*ABS*", "*UND*", "*COM*", "*IND*"};
    uint32_t flags[4] = {0, 0, OZMO_SEC_IS_COMMON, 0};
    for (int i = 0; i < 4; ++i) {
      ozmo_section& s = std_sections[i];
      ozmo_symbol& y = std_symbols[i];
      s.name = names[i];
      // This gives -1 for *ABS* down to -4 for *IND*. Ordinary sections are numbered from 0
      // upwards, so the two kinds cannot share an id.
      s.id = -1 - i;
      s.flags = flags[i];
      s.symbol = &y;
      std_symbol_ptrs[i] = &y;
      // Each standard section is its own output section, so code that follows output_section needs
      // no special case for them.
      s.output_section = &s;
      y.name = names[i];
      y.flags = OZMO_SYM_SECTION_SYM;
      y.section = &s;
    }
  }
} std_init;
}  // namespace

// A standard section is recognised by its address, so these pointers are constant and must be used
// instead of a section that merely has the same name.
ozmo_section* const ozmo_abs_section_ptr = &std_sections[0];
ozmo_section* const ozmo_und_section_ptr = &std_sections[1];
ozmo_section* const ozmo_com_section_ptr = &std_sections[2];
ozmo_section* const ozmo_ind_section_ptr = &std_sections[3];
// (a standard section's slot is its own, apart from the section: the
// section's field is the symbol, the slot what relocations name)
ozmo_symbol** ozmo_section_symbol_ptr_ptr(ozmo_section* sec) {
  // For an ordinary section the slot is the symbol field itself. It can hold null when symbols are
  // made on demand; section_symbol_slot fills it first.
  if (sec >= std_sections && sec < std_sections + 4) return &std_symbol_ptrs[sec - std_sections];
  return &sec->symbol;
}
// The record is made at the first request, so even a caller that only wants to look creates one.
// For a section with an owner it comes zeroed from that file's memory and goes with it.
ozmo_section_group* ozmo_section_group_of(ozmo_section* sec) {
  if (!sec->elf.group)
    sec->elf.group = sec->owner ? static_cast<ozmo_section_group*>(
                                      ozmo_impl::pool_alloc(sec->owner, sizeof(ozmo_section_group)))
                                : new ozmo_section_group{};
  return sec->elf.group;
}
ozmo_section_output* ozmo_section_output_data(ozmo_section* sec) {
  if (!sec->output_data)
    sec->output_data = sec->owner ? static_cast<ozmo_section_output*>(
                                        ozmo_impl::pool_alloc(sec->owner, sizeof(ozmo_section_output)))
                                  : new ozmo_section_output{};
  return sec->output_data;
}
// A raw size of 0 for a section that has no output record is not stored, since an absent record
// already means 0. Setting 0 where a record exists does clear the old value.
void ozmo_set_section_raw_size(ozmo_section* sec, ozmo_size raw_size) {
  if (raw_size || sec->output_data) ozmo_section_output_data(sec)->raw_size = raw_size;
}

// ------------------------------------------------------------ handles
namespace ozmo_impl {

// ozmo_set_bulk_memory: the memory of handles opened from then on (and of
// hash tables) comes zeroed out of large regions that go back only when the
// process ends: no allocation's bookkeeping, nothing freed one by one.
bool bulk_memory = false;
// new_handle copies this setting into each handle, so a change affects files opened afterwards and
// not those already open.
bool section_symbols_on_demand = false;
// ozmo_set_copy_mapped_names: the ELF reader copies a mapped file's names.
bool copy_mapped_names = false;
// ozmo_set_mapped_input_budget: the bytes of mapped inputs a relocatable
// link keeps resident while it moves from input to input.
uint64_t mapped_input_budget = 0;
namespace {
// (each thread fills a region of its own)
thread_local unsigned char* bulk_next = nullptr;
thread_local size_t bulk_left = 0;
}  // namespace

// size & -size keeps the lowest set bit: 24 gives 8, 7 gives 1, and 48 gives 16. A type's size is
// a multiple of its alignment, so that bit is never too small for alignments up to the cap of 16.
// Size 0 also gives 16.
size_t natural_alignment(size_t size) {
  size_t a = size & (~size + 1);
  return a == 0 || a > 16 ? 16 : a;
}

// need bytes at align from the free room (next, left), refilled when it has
// too few by more(need): a fresh zeroed region and its size (none when the
// system gives no more).
template <typename More>
void* take_aligned(unsigned char** next, size_t* left, size_t need, size_t align, More more) {
  // The bytes up to the next boundary: an address ending in 5 with align 8 gives a skip of 3. The
  // mask works only when align is a power of two.
  size_t skip = static_cast<size_t>(-reinterpret_cast<uintptr_t>(*next) & (align - 1));
  if (need + skip > *left) {
    // Only need is passed on, without the skip, because a fresh region starts on a page boundary
    // or better. What was left of the old region is abandoned. When more fails, next and left are
    // unchanged and smaller requests may still be met.
    auto [fresh, n] = more(need);
    if (!fresh) return nullptr;
    *next = static_cast<unsigned char*>(fresh);
    *left = n;
    skip = 0;
  }
  void* p = *next + skip;
  *next += skip + need;
  *left -= skip + need;
  return p;
}

// Each thread carves from its own region, so no lock is needed. The result is null when the system
// gives no memory, and callers then fall back to the ordinary allocator. Nothing taken here may be
// passed to free.
void* bulk_take(size_t need, size_t align) {
  // A request for 0 bytes from a thread that has no region yet would skip the refill and return a
  // null that looks like failure.
  if (need == 0) need = 1;
  return take_aligned(&bulk_next, &bulk_left, need, align, [](size_t need) -> std::pair<void*, size_t> {
    constexpr size_t region = size_t(64) << 20, page = 4096, huge = size_t(2) << 20;
    // A region is 64 MiB, or the request rounded up to whole pages when that is larger.
    size_t n = std::max(region, (need + page - 1) & ~(page - 1));
    // A region starts on a 2 MiB boundary and asks for large pages: its
    // first touches then fault once per 2 MiB, not once per page.
    void* p = mmap(nullptr, n + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {nullptr, 0};
    // The mapping is 2 MiB too long so that an aligned start must lie inside it; the surplus on
    // both sides is given back. If it begins at 3 MiB, start is 4 MiB, 1 MiB goes in front and 1
    // MiB at the end. If it is already aligned, the whole 2 MiB goes at the end.
    uintptr_t at = reinterpret_cast<uintptr_t>(p), start = (at + huge - 1) & ~(huge - 1);
    if (start > at) munmap(p, start - at);
    if (start + n < at + n + huge) munmap(reinterpret_cast<void*>(start + n), at + n + huge - (start + n));
    p = reinterpret_cast<void*>(start);
    prefer_large_pages(p, n);
    return {p, n};
  });
}

// Works like bulk_take, but with blocks that belong to this pool and are listed so that release
// can unmap them. Null means that the mapping failed.
void* Block_pool::take(size_t need, size_t align) {
  return take_aligned(&next_, &left_, need, align, [this](size_t need) -> std::pair<void*, size_t> {
    size_t n = std::max(block_, (need + 4095) & ~size_t(4095));
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {nullptr, 0};
    blocks_.emplace_back(p, n);
    return {p, n};
  });
}

// Everything handed out by take becomes invalid here. The pool itself can be used again: with
// left_ at 0 the next take maps a new block.
void Block_pool::release() {
  for (auto& [p, n] : blocks_) munmap(p, n);
  blocks_.clear();
  next_ = nullptr;
  left_ = 0;
}

// Small records (sections, symbols, names) come zeroed out of blocks that
// start at 4 KiB and double up to 32 KiB: a file of many sections costs a
// few allocations, not one each, and an archive member of a few sections
// no large block.
void* pool_alloc(ozmo* ofile, size_t size) {
  constexpr size_t first_block = 4 * 1024, last_block = 32 * 1024, align = 16;
  ozmo_internal* in = ofile->in;
  // Sizes are rounded up to 16, which keeps the next record aligned too: 20 takes 32 bytes, and 0
  // takes 16 so that each call gets an address of its own.
  size_t need = (size + align - 1) & ~(align - 1);
  if (need == 0) need = align;
  // Bulk memory packs records at their own alignment (names at none).
  if (in->bulk)
    if (void* p = bulk_take(size ? size : 1, natural_alignment(size))) return p;
  // A request above 8 KiB gets its own allocation, so it does not throw away the rest of the
  // current block. It goes into the pool list for free_handle to release.
  if (need > last_block / 4) {
    void* p = xcalloc(1, need);
    in->pool.push_back(p);
    return p;
  }
  size_t block = 0;
  if (need > in->arena_left) {
    // The first block is 4 KiB and each later one twice the last, up to 32 KiB. A first request of
    // 6 KiB starts at 8 KiB, because the loop below doubles until it fits. The limit above keeps
    // need at 8 KiB or less, so this never passes 32 KiB.
    block = in->arena_block == 0 ? first_block : std::min(in->arena_block * 2, last_block);
    while (block < need) block *= 2;
    in->arena_block = block;
  }
  // When the request fits in the current block, block is still 0 here; take_from_block reads it
  // only when it has to refill.
  return take_from_block(&in->pool, &in->arena_next, &in->arena_left, need, block);
}

// The state of the block lies with the caller, so a file's pool and a hash table's pool share this
// code. Whenever need is more than *left, block must be at least need. The memory comes zeroed in
// both ways of getting it.
void* take_from_block(std::vector<void*>* blocks, unsigned char** next, size_t* left, size_t need, size_t block) {
  if (need > *left) {
    if (bulk_memory)
      if (void* p = bulk_take(block, 16)) {
        *next = static_cast<unsigned char*>(p);
        *left = block;
      }
    // Still short of room means that bulk memory is off or gave nothing, so the block comes from
    // xcalloc.
    if (need > *left) {
      *next = static_cast<unsigned char*>(xcalloc(1, block));
      *left = block;
      // Only blocks from xcalloc are listed, since the owner passes each listed pointer to free. A
      // block of bulk memory must not get there.
      blocks->push_back(*next);
    }
  }
  void* p = *next;
  *next += need;
  *left -= need;
  return p;
}
// Takes n bytes and adds the terminator itself, so s may be a piece of a longer string with no
// terminator at its end.
char* pool_strdup(ozmo* ofile, const char* s, size_t n) {
  char* p = static_cast<char*>(pool_alloc(ofile, n + 1));
  memcpy(p, s, n);
  p[n] = 0;
  return p;
}

namespace {
// Ids run across all files of the process. Within a file they must rise in file order, because the
// lookups by name compare ids to find the first or the next section.
int next_handle_id = 0;
int next_section_id = 0;
// A thread reading ahead numbers its handles and sections on its own, in
// the order it makes them, until the link takes them (take_read_ahead).
thread_local bool numbering_own = false;
thread_local int own_section_ids = 0;
}  // namespace

// While this object lives, its thread reports errors into it and numbers sections from a counter
// of its own. It has to be destroyed on the thread that made it, since both settings are per
// thread. The destructor clears them and restores no earlier ones, so the scopes must not nest.
Reading_ahead::Reading_ahead() {
  own_error = &error;
  numbering_own = true;
}
Reading_ahead::~Reading_ahead() {
  own_error = nullptr;
  numbering_own = false;
}

// Gives a file read ahead its final numbers, with its sections in list order. The shared counters
// are plain integers, so calls must not overlap with each other or with files opened in the usual
// way; the order of the calls decides the order of the ids.
void take_read_ahead(ozmo* ofile) {
  ofile->id = next_handle_id++;
  for (ozmo_section* s = ofile->sections; s; s = s->next) s->id = next_section_id++;
}

// The state behind in has to exist, with bulk already set, before the name is copied, since
// pool_strdup reads it to choose where the copy goes. The caller still has to set the target, when
// it is not the default, and the data or descriptor.
ozmo* new_handle(const char* filename) {
  ozmo* ofile = static_cast<ozmo*>(xcalloc(1, sizeof(ozmo)));
  // A handle's state (about a page) goes into bulk memory with its records.
  void* at = bulk_memory ? bulk_take(sizeof(ozmo_internal), alignof(ozmo_internal)) : nullptr;
  ofile->in = at ? new (at) ozmo_internal : new ozmo_internal;
  // free_handle needs to know this: state built in bulk memory gets its destructor run but must
  // not be passed to delete.
  ofile->in->in_bulk = at != nullptr;
  ofile->in->bulk = bulk_memory;
  ofile->in->section_symbols_on_demand = section_symbols_on_demand;
  // A thread reading ahead leaves the id at 0 until take_read_ahead assigns one, so the shared
  // counter is not touched from it.
  ofile->id = numbering_own ? 0 : next_handle_id++;
  ofile->filename = filename ? pool_strdup(ofile, filename, strlen(filename)) : nullptr;
  ofile->target_vec = default_target;
  ofile->cacheable = true;
  return ofile;
}

// Attribute strings and list nodes are allocated one by one outside the pool, so they are released
// here and not with it. The next pointer is read before its node goes.
void free_attrs(ozmo* ofile) {
  for (int v = 0; v < 2; ++v) {
    for (auto& a : ofile->in->attrs.known[v]) free(a.s);
    for (ozmo_obj_attribute_list* l = ofile->in->attrs.other[v]; l;) {
      ozmo_obj_attribute_list* n = l->next;
      free(l->attr.s);
      free(l);
      l = n;
    }
  }
}

// The last step for a handle, for failed opens as well as closes. It writes nothing. The order
// matters: links to other handles are cut first, then what reads the sections runs, and the pool
// that holds the sections goes near the end.
void free_handle(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  auto& outs = open_outputs();
  // Without this ozmo_cache_close_all would later walk over a handle that no longer exists.
  outs.erase(std::remove(outs.begin(), outs.end(), ofile), outs.end());
  // Members still open go with their archive.
  for (auto& m : in->members)
    if (m.member) {
      // Cleared before the recursion, so that the member's own clean-up does not go back into this
      // archive's member list while it is being walked.
      m.member->parent_archive = nullptr;
      free_handle(m.member);
    }
  // A member closed before its archive takes itself out of the list; otherwise the archive would
  // free it a second time when it is closed.
  if (ofile->parent_archive) {
    for (auto& m : ofile->parent_archive->in->members)
      if (m.member == ofile) m.member = nullptr;
  }
  if (in->fd >= 0) close(in->fd);
  free_link_output(ofile);
  free_attrs(ofile);
  for (ozmo_section* s = ofile->sections; s; s = s->next) {
    if (s->flags & OZMO_SEC_IN_MEMORY) {
      // contents allocated by us (pool or xmalloc): pool owns them.
    }
  }
  for (void* p : in->pool) free(p);
  // The strings, maps and vectors inside the state hold ordinary heap memory, so the destructor
  // has to run even when the state itself lies in bulk memory.
  if (in->in_bulk)
    in->~ozmo_internal();
  else
    delete in;
  free(ofile);
}

// In bulk memory (a link's) a section record starts on a cache line, so
// that the members every pass over the input sections reads, which come
// first, are one line.
constexpr size_t kSectionLine = 64;
// Checked when compiling: a member added before vma that pushes it past 64 bytes stops the build.
// Add rarely read members after vma.
static_assert(offsetof(ozmo_section, vma) + sizeof(ozmo_vma) <= kSectionLine, "the first members fill one line");

// Appends a section to the file without looking for one of the same name. The name is kept by
// pointer, so it must live as long as the section. Memory comes zeroed, which leaves the fields
// not set here at 0 or null.
ozmo_section* new_section(ozmo* ofile, const char* name, uint32_t flags) {
  void* at = ofile->in->bulk ? bulk_take(sizeof(ozmo_section), kSectionLine) : nullptr;
  ozmo_section* s = static_cast<ozmo_section*>(at ? at : pool_alloc(ofile, sizeof(ozmo_section)));
  s->name = name;
  s->id = numbering_own ? own_section_ids++ : next_section_id++;
  s->index = ofile->section_count++;
  s->flags = flags;
  s->owner = ofile;
  s->output_section = nullptr;
  // With symbols on demand the field stays null here, and the first call of section_symbol_slot
  // makes the symbol.
  if (!ofile->in->section_symbols_on_demand) section_symbol_slot(s);
  // A table that has not been built yet is left alone; names_of fills it from the section list at
  // the first lookup.
  if (ofile->in->by_name.built) ofile->in->by_name.add(s);
  s->prev = ofile->section_last;
  if (ofile->section_last)
    ofile->section_last->next = s;
  else
    ofile->sections = s;
  ofile->section_last = s;
  return s;
}

// Makes the section's symbol at the first call and gives the same one afterwards. A section
// without an owner must already have its symbol, as the standard ones do, since the new one is
// taken from the owner's memory.
ozmo_symbol** section_symbol_slot(ozmo_section* s) {
  if (!s->symbol) {
    ozmo_symbol* sym = static_cast<ozmo_symbol*>(pool_alloc(s->owner, sizeof(ozmo_symbol)));
    sym->the_file = s->owner;
    sym->name = s->name;
    sym->flags = OZMO_SYM_SECTION_SYM;
    sym->section = s;
    sym->elf.st_info = elf::elf_st_info(elf::STB_LOCAL, elf::STT_SECTION);
    s->symbol = sym;
  }
  return ozmo_section_symbol_ptr_ptr(s);
}

// The relocations to write are kept in a table of the owning file and not in the section. Null
// means either that none were set or that the section has no owner.
ozmo_reloc** relocs_to_write(const ozmo_section* s) {
  if (!s->owner) return nullptr;
  const auto& m = s->owner->in->relocs_to_write;
  auto it = m.find(s);
  return it == m.end() ? nullptr : it->second;
}

ozmo_section* info_target(const ozmo_section* s) {
  if (!s || !s->owner) return nullptr;
  const auto& m = s->owner->in->info_targets;
  auto it = m.find(s);
  return it == m.end() ? nullptr : it->second;
}

// A null target removes the entry, so each entry in the table names a real section. For a section
// without an owner the call does nothing.
void set_info_target(ozmo_section* s, ozmo_section* target) {
  if (!s->owner) return;
  if (target) s->owner->in->info_targets[s] = target;
  else s->owner->in->info_targets.erase(s);
}

}  // namespace ozmo_impl

// Each id given from the shared counter is below this number, including those of files closed
// since. Sections of a file read ahead are counted once take_read_ahead has numbered them.
int ozmo_sections_made(void) { return ozmo_impl::next_section_id; }

// This and ozmo_zalloc are the same call because pool memory comes zeroed. It goes with the
// handle, so a caller must not free it.
void* ozmo_alloc(ozmo* ofile, size_t size) { return pool_alloc(ofile, size); }
void* ozmo_zalloc(ozmo* ofile, size_t size) { return pool_alloc(ofile, size); }
char* ozmo_strdup(ozmo* ofile, const char* s) { return pool_strdup(ofile, s, strlen(s)); }

namespace {
bool map_input_files = false;
bool keep_input_descriptors = false;
// The descriptors of mapped inputs kept open, and how many may be.
std::atomic<size_t> kept_descriptors{0};
// Half of the soft limit on open files, which leaves the other half for everything else: a limit
// of 1024 gives 512. It is worked out once, so a later change of the limit is not noticed. If the
// limit cannot be read, no descriptors are kept.
size_t descriptors_to_keep() {
  static const size_t most = [] {
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return size_t(0);
    return r.rlim_cur == RLIM_INFINITY ? size_t(1) << 16 : static_cast<size_t>(r.rlim_cur / 2);
  }();
  return most;
}
}  // namespace

// load_file reads this setting when a file is opened, so it must be set before the inputs are
// opened.
void ozmo_set_map_input_files(bool map) { map_input_files = map; }
void ozmo_set_copy_mapped_names(bool copy) { ozmo_impl::copy_mapped_names = copy; }
void ozmo_set_mapped_input_budget(uint64_t bytes) { ozmo_impl::mapped_input_budget = bytes; }
void ozmo_set_keep_input_descriptors(bool keep) { keep_input_descriptors = keep; }
void ozmo_set_bulk_memory(bool bulk) { bulk_memory = bulk; }
void ozmo_set_section_symbols_on_demand(bool on_demand) { section_symbols_on_demand = on_demand; }
void ozmo_prefer_large_pages(const void* p, size_t n) { ozmo_impl::prefer_large_pages(p, n); }

// Serials start at 1. Input_window uses 0 for a window that holds no file, so 0 must not be given
// to one.
uint64_t ozmo_impl::File_bytes::next_serial() {
  static std::atomic<uint64_t> serial{0};
  return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The bytes are held by shared pointers, so the mapping goes when the last holder lets go. Only a
// descriptor counted in load_file is stored in fd, and so the count is taken down here and nowhere
// else.
ozmo_impl::File_bytes::~File_bytes() {
  if (map) munmap(map, map_size);
  if (fd >= 0) {
    close(fd);
    --kept_descriptors;
  }
}

namespace {

// Fills the handle from a mapping or by reading the whole file. The descriptor stays the caller's
// to close unless bytes->fd holds it afterwards. On failure the handle may have no bytes at all.
bool load_file(ozmo* ofile, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ozmo_set_error(ozmo_error_system_call);
    return false;
  }
  // A directory can be opened read-only without an error, so it is turned away here with the errno
  // that reading it would give.
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    ozmo_set_error(ozmo_error_system_call);
    return false;
  }
  auto bytes = std::make_shared<File_bytes>();
  bytes->device = static_cast<uint64_t>(st.st_dev);
  bytes->inode = static_cast<uint64_t>(st.st_ino);
  // Starting from MAP_FAILED sends files that are not to be mapped, and those whose mapping
  // failed, down the same path of plain reading.
  void* map = MAP_FAILED;
  if (map_input_files && S_ISREG(st.st_mode) && st.st_size > 0)
    map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map != MAP_FAILED) {
    bytes->map = map;
    bytes->map_size = static_cast<size_t>(st.st_size);
    if (keep_input_descriptors && kept_descriptors < descriptors_to_keep()) {
      bytes->fd = fd;  // (the caller leaves it open)
      ++kept_descriptors;
    }
  } else {
    // Regular files are read straight into a block of their size; what
    // else can be read (pipes, devices) comes in pieces.
    size_t have = 0;
    if (S_ISREG(st.st_mode)) bytes->data.resize(static_cast<size_t>(st.st_size));
    unsigned char piece[65536];
    for (;;) {
      // While the block has room the read goes straight into it; after that it goes through piece.
      // For a file of 100 bytes the first read fills the block, and a second one into piece
      // returns 0 and ends the loop. If the file has grown meanwhile, the extra bytes are
      // appended.
      bool room = have < bytes->data.size();
      ssize_t n = room ? read(fd, bytes->data.data() + have, bytes->data.size() - have) : read(fd, piece, sizeof piece);
      if (n < 0) {
        if (errno == EINTR) continue;
        ozmo_set_error(ozmo_error_system_call);
        return false;
      }
      if (n == 0) break;
      if (!room) bytes->data.insert(bytes->data.end(), piece, piece + n);
      have += static_cast<size_t>(n);
    }
    // Cuts the block to what was read, in case the file became shorter after fstat gave its size.
    bytes->data.resize(have);
  }
  ofile->in->bytes = bytes;
  ofile->in->data = bytes->begin();
  ofile->in->size = bytes->map ? bytes->map_size : bytes->data.size();
  ofile->mtime = st.st_mtime;
  ofile->mtime_set = true;
  // ozmo_stat and ozmo_get_mtime prefer member_info once it is set, so for a regular file they
  // give the owner and mode found here. A pipe or device leaves it unset and gets the plain
  // defaults.
  if (S_ISREG(st.st_mode)) {
    ofile->in->member_info.mtime = st.st_mtime;
    ofile->in->member_info.uid = st.st_uid;
    ofile->in->member_info.gid = st.st_gid;
    ofile->in->member_info.mode = st.st_mode & 0177777;
    ofile->in->member_info.size = static_cast<uint64_t>(st.st_size);
    ofile->in->member_info_set = true;
  }
  return true;
}

// A null or empty name, or "default", means the current default target. Null is returned only for
// a name that is not found, and then the error is set.
const ozmo_target* target_for_open(const char* target) {
  if (!target || !*target || strcmp(target, "default") == 0) return default_target;
  const ozmo_target* t = ozmo_find_target(target, nullptr);
  if (!t) ozmo_set_error(ozmo_error_invalid_target);
  return t;
}

}  // namespace

// The descriptor is taken over whatever happens: it is closed on failure, and after a successful
// load too, unless the loaded bytes keep it for later reads.
ozmo* ozmo_fdopenr(const char* filename, const char* target, int fd) {
  const ozmo_target* t = target_for_open(target);
  if (!t) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  ozmo* ofile = new_handle(filename);
  ofile->target_vec = t;
  ofile->in->path = filename ? filename : "";
  bool ok = load_file(ofile, fd);
  // The test of ok comes first because a failed load can leave bytes null.
  if (!ok || ofile->in->bytes->fd != fd) close(fd);
  if (!ok) {
    free_handle(ofile);
    return nullptr;
  }
  return ofile;
}

// The target is looked at before the file is opened, so a bad name is reported as such even when
// the file cannot be opened either. ozmo_fdopenr looks it up once more.
ozmo* ozmo_openr(const char* filename, const char* target) {
  if (!target_for_open(target)) return nullptr;
  int fd = open(filename, O_RDONLY);
  if (fd < 0) {
    ozmo_set_error(ozmo_error_system_call);
    return nullptr;
  }
  return ozmo_fdopenr(filename, target, fd);
}

// The data is used where it lies and not copied, so the caller must keep it unchanged until the
// handle is closed, and it is not freed here. The handle has no File_bytes, so the reads by
// descriptor and the release of pages do not apply to it.
ozmo* ozmo_openr_memory(const char* filename, const char* target, const void* data, size_t size) {
  const ozmo_target* t = target_for_open(target);
  if (!t) return nullptr;
  ozmo* ofile = new_handle(filename);
  ofile->target_vec = t;
  ofile->in->data = static_cast<const unsigned char*>(data);
  ofile->in->size = size;
  ofile->flags |= OZMO_IN_MEMORY;
  return ofile;
}

// An output file written in place is emptied when it is written, not when
// it is opened: a link that fails before that (an input found to be the
// output itself) leaves the file as it was.
namespace {
// Devices, pipes and files that cannot be examined count as emptied, since there is nothing to
// cut. Only a failing ftruncate on a regular file gives false.
bool empty_output(int fd) {
  struct stat st;
  return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
}

// The files of unfinished outputs, for removal from a signal handler: a
// path (the slot's own copy) and whether it is an output written in place.
constexpr int kUnfinishedSlots = 16;
// The fields are atomic because a signal handler may read them between any two steps of the code
// that changes them. A null path marks a free slot.
struct Unfinished {
  std::atomic<char*> path{nullptr};
  std::atomic<bool> in_place{false};
};
Unfinished unfinished[kUnfinishedSlots];

void hold_unfinished(const std::string& path, bool in_place) {
  char* copy = strdup(path.c_str());
  for (Unfinished& u : unfinished) {
    if (!copy || u.path.load()) continue;
    u.in_place.store(in_place);  // (before the path: a handler reads the path first)
    char* none = nullptr;
    // The exchange takes the slot only if it is still free. When another thread was faster, the
    // loop goes on to the next slot with the same copy.
    if (u.path.compare_exchange_strong(none, copy)) return;
  }
  free(copy);  // (more outputs than slots: the rest are not removed by a signal)
}

void release_unfinished(const std::string& path) {
  for (Unfinished& u : unfinished) {
    char* p = u.path.load();
    // The slot is emptied before the string is freed, so a handler that runs after this finds null
    // and not a pointer to freed memory.
    if (p && path == p && u.path.compare_exchange_strong(p, nullptr)) {
      free(p);
      return;
    }
  }
}

// The signals that end a program half-way wait while an output's file is
// made, named or removed.
class Ending_signals_held {
 public:
  // Signals sent meanwhile stay pending, and the destructor's return to the old mask lets them
  // through. The mask is that of the calling thread alone, so the object must be destroyed on the
  // thread that made it.
  Ending_signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &old_);
  }
  ~Ending_signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// The end of an output's file: with ok, a new file takes the output's name;
// otherwise what was written goes (an old file it was to replace stays).
bool finish_output_file(ozmo_internal* in, bool ok) {
  // Only outputs from ozmo_openw_replacing are renamed or removed here. For the others the result
  // passes through and the file stays as it is.
  if (!in->replacing) return ok;
  Ending_signals_held held;
  if (!in->final_path.empty()) {
    // Until this succeeds the output exists only under its temporary name. If taking the name
    // fails, ok becomes false and the temporary file is removed just below, with the old file
    // still there.
    if (ok && !take_name(in->path.c_str(), in->final_path.c_str())) {
      ozmo_set_error(ozmo_error_system_call);
      ok = false;
    }
    if (!ok) unlink(in->path.c_str());
  } else if (!ok) {
    // Written in place, the path may be a device such as /dev/null. Only a regular file is
    // removed.
    struct stat st;
    if (stat(in->path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(in->path.c_str());
  }
  // Done last and with the signals still held. If the entry went earlier, a signal could end the
  // program with a half-made file that nothing would remove.
  release_unfinished(in->path);
  return ok;
}
}  // namespace

// Meant for a signal handler, so it does no more than atomic loads and unlink. With false it
// removes only the new files made beside their targets; with true it also removes outputs written
// in place.
void ozmo_remove_unfinished_outputs(bool written_in_place) {
  for (Unfinished& u : unfinished)
    if (char* p = u.path.load(); p && (written_in_place || !u.in_place.load())) unlink(p);
}

// The output is written in place and is not marked as replacing, so a failed close does not remove
// it. Sections and contents stay in memory until ozmo_close writes them.
ozmo* ozmo_openw(const char* filename, const char* target) {
  const ozmo_target* t = target_for_open(target);
  if (!t) return nullptr;
  int fd = open(filename, O_RDWR | O_CREAT, 0666);
  if (fd < 0) {
    ozmo_set_error(ozmo_error_system_call);
    return nullptr;
  }
  ozmo* ofile = new_handle(filename);
  ofile->target_vec = t;
  ofile->in->writing = true;
  ofile->in->fd = fd;
  ofile->in->path = filename;
  open_outputs().push_back(ofile);
  return ofile;
}

// Writes to a temporary file and gives it the final name only after a successful close, so readers
// see either the old file or the complete new one. An existing path that is not a regular file is
// opened in place, and so is any path for which no temporary file can be made.
ozmo* ozmo_openw_replacing(const char* filename, const char* target) {
  const ozmo_target* t = target_for_open(target);
  if (!t) return nullptr;
  struct stat st;
  const bool exists = stat(filename, &st) == 0;
  const bool regular = exists && S_ISREG(st.st_mode);
  std::string path = filename, final_path;
  int fd = -1;
  {
    // Held from the making of the file until hold_unfinished has recorded it. A signal in between
    // would otherwise leave a file that no handler knows about.
    Ending_signals_held held;
    if (!exists || regular) {
      // The new file lies in the target's own directory, so taking the final name is a rename
      // within one file system. mkstemp writes the real name over the six X characters, and beside
      // then holds the path to use.
      std::string beside = path + ".XXXXXX";
      fd = mkstemp(beside.data());
      if (fd >= 0) {
        final_path = path;
        path = beside;
      }
    }
    if (fd < 0) fd = open(filename, O_RDWR | O_CREAT, 0666);
    if (fd < 0) {
      ozmo_set_error(ozmo_error_system_call);
      return nullptr;
    }
    // Recorded when the file is new or regular. An existing device or pipe is left out, so a
    // signal handler cannot unlink it.
    if (!final_path.empty() || regular || !exists) hold_unfinished(path, final_path.empty());
  }
  ozmo* ofile = new_handle(filename);
  ofile->target_vec = t;
  ofile->in->writing = true;
  ofile->in->fd = fd;
  // From here on path is the file really written and final_path the name it will get. final_path
  // is empty for an output written in place, and finish_output_file chooses by that.
  ofile->in->path = path;
  ofile->in->final_path = final_path;
  ofile->in->replacing = true;
  open_outputs().push_back(ofile);
  return ofile;
}

// The handle has neither a path nor a descriptor, so closing it writes no file. What is written to
// it stays in memory, where ozmo_make_readable can turn it into an input. A template gives only
// its target.
ozmo* ozmo_create(const char* filename, ozmo* templ) {
  ozmo* ofile = new_handle(filename);
  if (templ) ofile->target_vec = templ->target_vec;
  ofile->in->writing = true;
  return ofile;
}

bool ozmo_make_writable(ozmo* ofile) {
  ofile->in->writing = true;
  return true;
}
// Copies the bytes written so far into a new File_bytes and turns the handle into an input
// positioned at its start. Bytes not yet passed to ozmo_bwrite are not part of it.
bool ozmo_make_readable(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  auto bytes = std::make_shared<File_bytes>();
  bytes->data = in->out;
  in->bytes = bytes;
  in->data = bytes->data.data();
  in->size = bytes->data.size();
  in->writing = false;
  in->pos = 0;
  return true;
}

const char* ozmo_format_string(ozmo_format format) {
  switch (format) {
    case ozmo_object: return "object";
    case ozmo_archive: return "archive";
    case ozmo_core: return "core";
    default: return "unknown";
  }
}

// Finds out whether the file has the given format and, if so, fixes the handle's format and
// target. The recognisers build sections as they go, so a failure has to take those away again.
// The list in matching is set to null and not filled.
bool ozmo_check_format_matches(ozmo* ofile, ozmo_format format, char*** matching) {
  if (matching) *matching = nullptr;
  if (ofile->in->writing || format <= ozmo_unknown || format >= ozmo_type_end) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  // Once a format is settled it is not looked for again: the same format gives true at once, and
  // another one is refused.
  if (ofile->format != ozmo_unknown) {
    if (ofile->format == format) return true;
    ozmo_set_error(ozmo_error_file_not_recognized);
    return false;
  }
  const ozmo_target* wanted = ofile->target_vec;
  // The default and the plugin target accept whatever target the file turns out to have. With
  // another named target the result is checked against it further down.
  bool any = wanted == default_target || wanted == &plugin_target;
  const ozmo_target* found = nullptr;
  ofile->in->pos = 0;
  ozmo_set_error(ozmo_error_none);
  bool raw = wanted->flavour == ozmo_target_binary_flavour || wanted->flavour == ozmo_target_srec_flavour;
  if (raw) {
    // A raw image is an object of its named target alone, never an
    // archive or a core file.
    found = format == ozmo_object ? wanted->check_format[format](ofile) : nullptr;
    // A recogniser may refuse without giving a reason, so one is supplied for the caller to read.
    if (!found && ozmo_get_error() == ozmo_error_none) ozmo_set_error(ozmo_error_file_not_recognized);
  } else if (format == ozmo_archive)
    found = archive_p(ofile);
  else if (format == ozmo_core)
    found = elf_core_p(ofile);
  else
    found = wanted == &plugin_target ? plugin_object_p(ofile) : elf_object_p(ofile);
  // A file that is no ELF file at all may be a COFF object, an a.out
  // object or an IEEE-695 module.
  if (!found && format == ozmo_object && ozmo_get_error() == ozmo_error_wrong_format &&
      (any || wanted->flavour == ozmo_target_coff_flavour))
    found = coff_object_p(ofile);
  // Each further format is tried only while the error still says wrong format. A recogniser that
  // knew the file but found it damaged sets another error, which ends the search and reaches the
  // caller.
  if (!found && format == ozmo_object && ozmo_get_error() == ozmo_error_wrong_format &&
      (any || wanted->flavour == ozmo_target_aout_flavour))
    found = aout_object_p(ofile);
  if (!found && format == ozmo_object && ozmo_get_error() == ozmo_error_wrong_format &&
      (any || wanted->flavour == ozmo_target_ieee_flavour))
    found = ieee_object_p(ofile);
  // This one needs any, because a target named for S-records has already gone through the raw
  // branch above.
  if (!found && format == ozmo_object && ozmo_get_error() == ozmo_error_wrong_format && any)
    found = srec_object_p(ofile);
  if (found && !any && found != wanted) {
    // A named target: the file must be of that target's class and order
    // (the generic ELF targets accept any machine).
    bool ok = found->flavour == wanted->flavour && found->byteorder == wanted->byteorder &&
              (wanted->backend_data == nullptr || wanted->backend_data == found->backend_data);
    // An archive passes whatever target was named, and the handle then keeps the target found for
    // it. An object that passes gets the named target instead.
    if (format == ozmo_archive) ok = true;
    if (!ok) found = nullptr;
    else if (format != ozmo_archive) found = wanted;
  }
  if (!found) {
    ozmo_error_code e = ozmo_get_error();
    // "No error" and "wrong format" both become "not recognized" for the caller, while a more
    // exact reason, such as a truncated file, is kept.
    if (e == ozmo_error_none || e == ozmo_error_wrong_format) e = ozmo_error_file_not_recognized;
    // Undo what a partial recognition built.
    ofile->sections = ofile->section_last = nullptr;
    // With the sections, the name table and the header data gone, the same handle can be tried for
    // another format, for example as an archive after it failed as an object. The section ids used
    // up are not given back.
    ofile->section_count = 0;
    ofile->in->by_name.clear();
    ofile->in->is_elf = false;
    ofile->in->shdrs.clear();
    ofile->in->sec_by_index.clear();
    ozmo_set_error(e);
    return false;
  }
  ofile->target_vec = found;
  ofile->format = format;
  ozmo_set_error(ozmo_error_none);
  return true;
}

bool ozmo_check_format(ozmo* ofile, ozmo_format format) { return ozmo_check_format_matches(ofile, format, nullptr); }

// Only for outputs. The format can be chosen once; a later call changes nothing and just tells
// whether it asks for the same format.
bool ozmo_set_format(ozmo* ofile, ozmo_format format) {
  if (!ofile->in->writing) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  if (ofile->format != ozmo_unknown) return ofile->format == format;
  if (format <= ozmo_unknown || format >= ozmo_type_end || !ofile->target_vec->set_format[format]) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  ofile->format = format;
  return ofile->target_vec->set_format[format](ofile);
}

namespace {

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interruption by a signal is tried again and is not an error.
bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ozmo_set_error(ozmo_error_system_call);
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

namespace ozmo_impl {

// Writes at a given place without moving the descriptor's position, in pieces of at most 1 GiB. A
// result of 0 counts as a failure, since going on would loop for ever. Unlike read_at it sets no
// library error; that is left to the caller.
bool write_at(int fd, const unsigned char* p, uint64_t n, uint64_t at) {
  while (n) {
    ssize_t w = pwrite(fd, p, static_cast<size_t>(std::min<uint64_t>(n, uint64_t(1) << 30)), static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<uint64_t>(w);
    at += static_cast<uint64_t>(w);
  }
  return true;
}

// The counterpart of write_at: false means that not all n bytes could be read, and dst may then be
// partly filled. The end of the file sets errno to EIO first, because pread leaves errno alone in
// that case and the message would be built from an old value.
bool read_at(int fd, uint64_t at, unsigned char* dst, uint64_t n) {
  while (n) {
    ssize_t r = pread(fd, dst, static_cast<size_t>(std::min<uint64_t>(n, uint64_t(1) << 30)), static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;  // (the file is shorter than its writer left it)
      ozmo_set_error(ozmo_error_system_call);
      return false;
    }
    dst += r;
    at += static_cast<uint64_t>(r);
    n -= static_cast<uint64_t>(r);
  }
  return true;
}

}  // namespace ozmo_impl

// For an output this is where the file gets written: the target's writer builds the bytes, which
// are then written out, given their mode and, if replacing, their final name. The handle is gone
// afterwards even when the result is false. Null is accepted and counts as success.
bool ozmo_close(ozmo* ofile) {
  if (!ofile) return true;
  ozmo_internal* in = ofile->in;
  bool ok = true;
  // ozmo_cache_close may have let the descriptor go, so the file is opened again by its path. For
  // a replacing output that is the temporary file. A handle from ozmo_create has no path and is
  // skipped.
  if (in->writing && in->fd < 0 && !in->path.empty()) {
    in->fd = open(in->path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (in->fd < 0) {
      ozmo_set_error(ozmo_error_system_call);
      ok = false;
    }
  }
  // When link_placed_output says yes, the file is not emptied before the writing but cut to its
  // new length after it. In the other cases an old, longer file must not leave its tail behind the
  // new contents.
  if (in->writing && in->fd >= 0 && !link_placed_output(ofile) && !empty_output(in->fd)) {
    ozmo_set_error(ozmo_error_system_call);
    ok = false;
  }
  if (in->writing && ofile->format != ozmo_unknown) {
    auto w = ofile->target_vec->write_contents[ofile->format];
    if (!w) {
      ozmo_set_error(ozmo_error_invalid_operation);
      ok = false;
    } else {
      ok = w(ofile);
      // Runs only for outputs that carry link_output, and only when the writer succeeded.
      if (ok && in->link_output) ok = link_after_write(ofile);
    }
  }
  if (in->writing && in->fd >= 0) {
    if (ok) ok = write_all(in->fd, in->out.data(), in->out.size());
    // (what the file held past the new end goes)
    if (ok && link_placed_output(ofile)) {
      // After the write the descriptor stands at the end of the new contents, so its position is
      // the length to keep.
      off_t end = lseek(in->fd, 0, SEEK_CUR);
      ok = end >= 0 && ftruncate(in->fd, end) == 0;
      if (!ok) ozmo_set_error(ozmo_error_system_call);
    }
    const bool executable = ofile->format == ozmo_object && (ofile->flags & EXEC_P);
    if (ok && (executable || !in->final_path.empty())) {
      // (a new file beside the old one is made for its owner alone)
      mode_t mask = umask(0);
      // The mask can be read only by setting it, so the line above sets 0 and this puts the old
      // one back at once.
      umask(mask);
      // With a mask of 022 an executable gets 0755 and any other new file 0644. A file written in
      // place that is not an executable keeps the mode it had.
      fchmod(in->fd, (executable ? 0777 : 0666) & ~mask);
    }
    // Some file systems report a failed write only at close, so this result counts too. The error
    // is set only if nothing failed before, which keeps the first reason.
    if (close(in->fd) != 0 && ok) {
      ozmo_set_error(ozmo_error_system_call);
      ok = false;
    }
    in->fd = -1;
  }
  // The descriptor is closed by now, so the finished file gets its name, or a failed one is
  // removed, with nothing left to be written.
  if (in->writing && !in->path.empty()) ok = finish_output_file(in, ok);
  free_handle(ofile);
  return ok;
}

// Writes the bytes already put into the handle as they are. Unlike ozmo_close it does not call the
// target's writer, so sections and symbols set on the handle are not turned into output.
bool ozmo_close_all_done(ozmo* ofile) {
  if (!ofile) return true;
  ozmo_internal* in = ofile->in;
  bool ok = true;
  if (in->writing && in->fd >= 0) {
    ok = empty_output(in->fd) && write_all(in->fd, in->out.data(), in->out.size());
    if (!in->final_path.empty()) {
      mode_t mask = umask(0);
      umask(mask);
      fchmod(in->fd, 0666 & ~mask);
    }
    close(in->fd);
    in->fd = -1;
  }
  if (in->writing && !in->path.empty()) ok = finish_output_file(in, ok);
  free_handle(ofile);
  return ok;
}

// Output files hold a descriptor until they are written; the cache can let
// them go (they are opened again when written).  Inputs are read whole at
// open and hold none.
namespace {
std::vector<ozmo*>& open_outputs() {
  // Kept inside the function so that the list is made at its first use, whatever the order in
  // which static objects are set up.
  static std::vector<ozmo*> v;
  return v;
}
}  // namespace
// The field becomes -1 even when close fails, so the descriptor is not closed twice. ozmo_close
// opens an output again by its path. For an input, which holds none here, this does nothing and
// succeeds.
bool ozmo_cache_close(ozmo* ofile) {
  if (ofile->in->fd >= 0 && close(ofile->in->fd) != 0) {
    ofile->in->fd = -1;
    ozmo_set_error(ozmo_error_system_call);
    return false;
  }
  ofile->in->fd = -1;
  return true;
}
bool ozmo_cache_close_all(void) {
  bool ok = true;
  // The call is made for each file whatever the result so far, so one failure does not leave the
  // others open.
  for (ozmo* f : open_outputs()) ok &= ozmo_cache_close(f);
  return ok;
}

// Works on outputs as well, reading back what has been written to them. A short read returns the
// bytes there were and sets the truncated error. A position past the end counts as 0 bytes
// available, so the subtraction cannot wrap round.
size_t ozmo_bread(void* ptr, size_t size, ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  if (in->writing) {
    uint64_t avail = in->pos < in->out.size() ? in->out.size() - in->pos : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(avail, size));
    if (n) memcpy(ptr, in->out.data() + in->pos, n);
    in->pos += n;
    if (n < size) ozmo_set_error(ozmo_error_file_truncated);
    return n;
  }
  uint64_t avail = in->pos < in->size ? in->size - in->pos : 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(avail, size));
  if (n) memcpy(ptr, in->data + in->pos, n);
  in->pos += n;
  if (n < size) ozmo_set_error(ozmo_error_file_truncated);
  return n;
}

size_t ozmo_bwrite(const void* ptr, size_t size, ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  if (!in->writing) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return 0;
  }
  // Writing past the end fills the gap with zeros: with 20 bytes present and the position at 100,
  // writing 4 gives 104 bytes, of which 20 to 99 are zero. Writing within the bytes present
  // replaces them.
  if (in->pos + size > in->out.size()) in->out.resize(in->pos + size);
  memcpy(in->out.data() + in->pos, ptr, size);
  in->pos += size;
  // From now on the layout counts as fixed: ozmo_set_section_size refuses, and so does making a
  // section that is not marked as created by the linker.
  ofile->writing_started = true;
  return size;
}

// Any position is accepted, past the end too; reads there find nothing and writes fill the gap.
// The sum is taken modulo 2^64, so a negative distance works: from an end at 100, -8 gives 92.
int ozmo_seek(ozmo* ofile, ozmo_file_ptr position, int direction) {
  ozmo_internal* in = ofile->in;
  uint64_t base = direction == SEEK_CUR ? in->pos : direction == SEEK_END ? (in->writing ? in->out.size() : in->size) : 0;
  in->pos = base + position;
  return 0;
}
ozmo_file_ptr ozmo_tell(ozmo* ofile) { return ofile->in->pos; }

// An output with an open descriptor is asked for directly. Otherwise the answer is put together
// from what the handle knows: its own size, a plain mode of 0644, then the device and inode of its
// bytes, and last the member's mode, owner and time, which replace the earlier values.
int ozmo_stat(ozmo* ofile, struct stat* st) {
  memset(st, 0, sizeof *st);
  if (ofile->in->writing && ofile->in->fd >= 0) return fstat(ofile->in->fd, st);
  st->st_size = static_cast<off_t>(ofile->in->size);
  st->st_mtime = ofile->mtime;
  st->st_mode = S_IFREG | 0644;
  if (const File_bytes* b = ofile->in->bytes.get()) {
    st->st_dev = static_cast<dev_t>(b->device);
    st->st_ino = static_cast<ino_t>(b->inode);
  }
  if (ofile->in->member_info_set) {
    st->st_mode = S_IFREG | ofile->in->member_info.mode;
    st->st_uid = ofile->in->member_info.uid;
    st->st_gid = ofile->in->member_info.gid;
    st->st_mtime = ofile->in->member_info.mtime;
  }
  return 0;
}

uint64_t ozmo_get_file_size(ozmo* ofile) { return ofile->in->writing ? ofile->in->out.size() : ofile->in->size; }
// The time in member_info comes first, then the handle's own. 0 means that no time is known.
time_t ozmo_get_mtime(ozmo* ofile) {
  if (ofile->in->member_info_set) return ofile->in->member_info.mtime;
  return ofile->mtime_set ? ofile->mtime : 0;
}
bool ozmo_set_file_flags(ozmo* ofile, uint32_t flags) {
  if (ofile->format != ozmo_object && ofile->format != ozmo_archive && ofile->format != ozmo_unknown) {
    ozmo_set_error(ozmo_error_wrong_format);
    return false;
  }
  if (!ofile->in->writing) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  ofile->flags = flags;
  return true;
}
bool ozmo_set_start_address(ozmo* ofile, ozmo_vma vma) {
  ofile->start_address = vma;
  return true;
}
const char* ozmo_get_filename(const ozmo* ofile) { return ofile->filename; }
bool ozmo_is_target_big_endian(const ozmo* ofile) { return ofile->target_vec->byteorder == ozmo_endian_big; }
// Once the headers have been read, or the order was given, that order counts, even if the target's
// name says otherwise. The readers and writers by file, such as ozmo_get_32, all decide through
// this function.
bool ozmo_big_endian(const ozmo* ofile) {
  if (ofile->in->is_elf || ofile->in->order_given) return ofile->in->big;
  // (a target whose files give their order: the order its headers take)
  return ofile->target_vec->header_byteorder == ozmo_endian_big;
}
bool ozmo_little_endian(const ozmo* ofile) { return !ozmo_big_endian(ofile); }
ozmo_flavour ozmo_get_flavour(const ozmo* ofile) { return ofile->target_vec->flavour; }
const char* ozmo_get_target(const ozmo* ofile) { return ofile->target_vec->name; }
bool ozmo_family_coff(const ozmo* ofile) {
  return ofile->target_vec->flavour == ozmo_target_coff_flavour || ofile->target_vec->flavour == ozmo_target_xcoff_flavour;
}
bool ozmo_set_private_flags(ozmo* ofile, uint32_t flags) {
  ofile->in->private_flags = flags;
  ofile->in->private_flags_set = true;
  return true;
}
// A separate flag tells whether a value was set, since 0 is a value that may be set on purpose.
// Without one the flags of the ELF header are given.
uint32_t ozmo_get_private_flags(const ozmo* ofile) {
  return ofile->in->private_flags_set ? ofile->in->private_flags : ofile->in->ehdr.e_flags;
}
void ozmo_elf_set_osabi(ozmo* ofile, unsigned char osabi) {
  ofile->in->osabi = osabi;
  ofile->in->osabi_set = true;
}
unsigned ozmo_elf_get_type(const ozmo* ofile) { return ofile->in->is_elf ? ofile->in->ehdr.e_type : 0; }
unsigned ozmo_elf_get_machine(const ozmo* ofile) { return ofile->in->is_elf ? ofile->in->ehdr.e_machine : 0; }
const char* ozmo_core_file_failing_command(ozmo* ofile) {
  return ofile->in->failing_command.empty() ? nullptr : ofile->in->failing_command.c_str();
}
int ozmo_core_file_failing_signal(ozmo* ofile) { return ofile->in->failing_signal; }
int ozmo_core_file_pid(ozmo* ofile) { return ofile->in->core_pid; }

// ------------------------------------------------------------ sections
namespace ozmo_impl {
// A null name hashes as the empty one, and same_name treats it the same way. The two must agree,
// or a section without a name would not be found.
uint64_t Section_names::hash_of(const char* name) {
  return std::hash<std::string_view>{}(std::string_view(name ? name : ""));
}
bool Section_names::same_name(const ozmo_section* sec, const char* name) {
  return strcmp(sec->name ? sec->name : "", name ? name : "") == 0;
}
// An open table with a power of two of slots, where a taken slot sends the search on to the next
// one. Sections of the same name each get a slot. It is kept at most half full, so a search always
// meets an empty slot and ends: 64 slots take 32 sections, and the 33rd makes it 128.
void Section_names::add(ozmo_section* sec) {
  if (2 * (used + 1) > slots.size()) {
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots.size()), Slot{0, nullptr});
    old.swap(slots);
    size_t mask = slots.size() - 1;
    // The hash stored in each slot is used again, so growing reads no names.
    for (const Slot& e : old) {
      if (!e.sec) continue;
      size_t i = e.hash & mask;
      while (slots[i].sec) i = (i + 1) & mask;
      slots[i] = e;
    }
  }
  uint64_t h = hash_of(sec->name);
  size_t mask = slots.size() - 1, i = h & mask;
  while (slots[i].sec) i = (i + 1) & mask;
  slots[i] = Slot{h, sec};
  ++used;
}
// The slot is searched from the hash of the section's present name, so a section must be removed
// before its name is changed. A section that is not in the table is ignored.
void Section_names::remove(const ozmo_section* sec) {
  if (slots.empty()) return;
  size_t mask = slots.size() - 1;
  size_t i = hash_of(sec->name) & mask;
  for (; slots[i].sec; i = (i + 1) & mask)
    if (slots[i].sec == sec) break;
  if (!slots[i].sec) return;
  // Backward shift: later entries of the run move into the hole when their
  // home slot is not between the hole and them.
  size_t hole = i;
  for (size_t j = (i + 1) & mask; slots[j].sec; j = (j + 1) & mask) {
    size_t home = slots[j].hash & mask;
    // Shown with 64 slots. With the hole at 5 and an entry at 6, a home of 6 stays and a home of 5
    // moves. When the run wraps round, with the hole at 62 and the entry at 1, a home of 63 stays
    // and a home of 60 moves. An entry wrongly left behind the hole could no longer be found.
    bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (stays) continue;
    slots[hole] = slots[j];
    hole = j;
  }
  slots[hole] = Slot{0, nullptr};
  --used;
}
}  // namespace ozmo_impl

namespace {
// The table is built at the first lookup by name, so a file that is never asked by name does not
// pay for one. After that new_section, ozmo_rename_section and ozmo_section_list_remove keep it up
// to date, and code that changes names or the list in another way has to do the same.
const Section_names& names_of(ozmo* ofile) {
  ozmo_internal* in = ofile->in;
  if (!in->by_name.built) {
    in->by_name.clear();
    in->by_name.built = true;
    // (sized for them all at once: a file of many sections is not
    // hashed again as its table doubles)
    size_t room = 64;
    while (room < 2 * (size_t(ofile->section_count) + 1)) room *= 2;
    // For 100 sections room goes from 64 to 128 to 256, the first power of two that is not below
    // 202.
    in->by_name.slots.assign(room, Section_names::Slot{0, nullptr});
    for (ozmo_section* s = ofile->sections; s; s = s->next) in->by_name.add(s);
  }
  return in->by_name;
}
// The first section of the name in file order after the one of id after_id.
ozmo_section* first_by_name(ozmo* ofile, const char* name, int after_id) {
  // The table's order says nothing about the file's, so all sections of the name are looked at and
  // the lowest id above after_id is kept. An after_id of -1 lets each of them in, as ids start at
  // 0.
  ozmo_section* best = nullptr;
  names_of(ofile).each(name, [&](ozmo_section* s) {
    if (s->id > after_id && (!best || s->id < best->id)) best = s;
  });
  return best;
}
void forget_name(ozmo* ofile, ozmo_section* sec) {
  if (ofile->in->by_name.built) ofile->in->by_name.remove(sec);
}
}  // namespace

ozmo_section* ozmo_get_section_by_name(ozmo* ofile, const char* name) { return first_by_name(ofile, name, -1); }
// Starts again from the section's id, so calling it with each result in turn visits the sections
// of one name in file order. With a null owner the section's own file is searched, and a section
// that has none gives null.
ozmo_section* ozmo_get_next_section_by_name(ozmo* owner, ozmo_section* sec) {
  if (!owner) owner = sec->owner;
  if (!owner) return nullptr;
  return first_by_name(owner, sec->name, sec->id);
}
ozmo_section* ozmo_get_section_by_name_if(ozmo* ofile, const char* name,
                                          bool (*predicate)(ozmo*, ozmo_section*, void*), void* data) {
  // The matches are collected and sorted before the predicate sees any of them. It is thus asked
  // in file order, and may add or rename sections without disturbing a walk through the table.
  std::vector<ozmo_section*> found;
  names_of(ofile).each(name, [&](ozmo_section* s) { found.push_back(s); });
  std::sort(found.begin(), found.end(), [](ozmo_section* a, ozmo_section* b) { return a->id < b->id; });
  for (ozmo_section* s : found)
    if (predicate(ofile, s, data)) return s;
  return nullptr;
}
// Tries templat.N with rising N until no section has that name. If .text.1 exists and count holds
// 1, the result is .text.2 and count becomes 3, so the next call goes on from there. The 16 spare
// bytes hold the dot, any int and the terminator. The name is reserved only once a section is made
// with it.
char* ozmo_get_unique_section_name(ozmo* ofile, const char* templat, int* count) {
  int n = count ? *count : 1;
  size_t len = strlen(templat) + 16;
  char* name = static_cast<char*>(pool_alloc(ofile, len));
  do {
    snprintf(name, len, "%s.%d", templat, n++);
  } while (ozmo_get_section_by_name(ofile, name));
  if (count) *count = n;
  return name;
}

namespace {
bool std_section_name(const char* name, ozmo_section** out) {
  for (int i = 0; i < 4; ++i)
    if (strcmp(name, std_sections[i].name) == 0) {
      *out = &std_sections[i];
      return true;
    }
  return false;
}
}  // namespace

// Gives the standard section for a standard name, else the first one already there, and makes a
// new one only when there is neither. The caller cannot tell which, so the section may already
// have flags and contents.
ozmo_section* ozmo_make_section_old_way(ozmo* ofile, const char* name) {
  ozmo_section* s;
  if (std_section_name(name, &s)) return s;
  if ((s = ozmo_get_section_by_name(ofile, name))) return s;
  return new_section(ofile, name, OZMO_SEC_NO_FLAGS);
}
// Allows several sections of the same name. Once bytes have been written to an output, only
// sections marked as created by the linker may still be added.
ozmo_section* ozmo_make_section_anyway_with_flags(ozmo* ofile, const char* name, uint32_t flags) {
  if (ofile->in->writing && ofile->writing_started && !(flags & OZMO_SEC_LINKER_CREATED)) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  return new_section(ofile, name, flags);
}
ozmo_section* ozmo_make_section_anyway(ozmo* ofile, const char* name) {
  return ozmo_make_section_anyway_with_flags(ofile, name, OZMO_SEC_NO_FLAGS);
}
// Null is returned when the name is a standard one or already taken, as well as when the file can
// take no more sections.
ozmo_section* ozmo_make_section_with_flags(ozmo* ofile, const char* name, uint32_t flags) {
  ozmo_section* s;
  if (std_section_name(name, &s) || ozmo_get_section_by_name(ofile, name)) return nullptr;
  return ozmo_make_section_anyway_with_flags(ofile, name, flags);
}
ozmo_section* ozmo_make_section(ozmo* ofile, const char* name) {
  return ozmo_make_section_with_flags(ofile, name, OZMO_SEC_NO_FLAGS);
}
// Takes the section out of the list and the name table; its record stays valid until the file is
// closed. The indexes of the rest are renumbered from 0 without gaps, so an index noted earlier
// may now mean another section. Ids do not change.
void ozmo_section_list_remove(ozmo* ofile, ozmo_section* sec) {
  forget_name(ofile, sec);
  if (sec->prev) sec->prev->next = sec->next;
  else if (ofile->sections == sec) ofile->sections = sec->next;
  if (sec->next) sec->next->prev = sec->prev;
  else if (ofile->section_last == sec) ofile->section_last = sec->prev;
  sec->next = sec->prev = nullptr;
  unsigned i = 0;
  for (ozmo_section* s = ofile->sections; s; s = s->next) s->index = i++;
  ofile->section_count = i;
}
void ozmo_map_over_sections(ozmo* ofile, void (*operation)(ozmo*, ozmo_section*, void*), void* data) {
  for (ozmo_section* s = ofile->sections; s;) {
    // Read before the call, so the operation may remove the section it was given from the list.
    ozmo_section* next = s->next;
    operation(ofile, s, data);
    s = next;
  }
}
ozmo_section* ozmo_sections_find_if(ozmo* ofile, bool (*predicate)(ozmo*, ozmo_section*, void*), void* data) {
  for (ozmo_section* s = ofile->sections; s; s = s->next)
    if (predicate(ofile, s, data)) return s;
  return nullptr;
}
bool ozmo_set_section_flags(ozmo_section* sec, uint32_t flags) {
  sec->flags = flags;
  return true;
}
// Refused once writing has started, since bytes already written may depend on the size. The
// contents are allocated at the first ozmo_set_section_contents with the size of that moment, so
// set the size before it.
bool ozmo_set_section_size(ozmo_section* sec, ozmo_size size) {
  if (sec->owner && sec->owner->writing_started) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  sec->size = size;
  return true;
}
// The argument is a power of two, not a number of bytes: 4 means 16-byte alignment. 64 or more
// would not fit a 64-bit address.
bool ozmo_set_section_alignment(ozmo_section* sec, unsigned power) {
  if (power >= 64) return false;
  sec->align_log2 = power;
  return true;
}
// The load address follows along, so a load address that differs has to be set after this call.
bool ozmo_set_section_vma(ozmo_section* sec, ozmo_vma vma) {
  sec->vma = vma;
  sec->lma = vma;
  return true;
}
void ozmo_rename_section(ozmo_section* sec, const char* newname) {
  if (sec->owner && !ozmo_is_const_section(sec)) {
    // Taken out under the old name before the change and put back under the new one, since the
    // table finds its slot through the name. Standard sections are in no table and skip this. The
    // new name is kept by pointer and must outlive the section.
    forget_name(sec->owner, sec);
    sec->name = newname;
    if (sec->owner->in->by_name.built) sec->owner->in->by_name.add(sec);
  }
  sec->name = newname;
  if (sec->symbol) sec->symbol->name = newname;
}

namespace ozmo_impl {
// Only whole 2 MiB stretches inside the range are named: a range from 1 MiB to 7 MiB asks for 2 to
// 6 MiB, and a range without a whole stretch does nothing. It is a hint, so the result of madvise
// is not looked at.
void prefer_large_pages(const void* p, size_t n) {
  constexpr uintptr_t huge = uintptr_t(2) << 20;
  uintptr_t b = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(huge - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// True only for a mapped input whose descriptor was kept at opening. Its bytes can then be read
// with pread, without bringing the mapping's pages into the process.
bool reads_input_by_descriptor(const ozmo* ofile) {
  const ozmo_internal* in = ofile->in;
  return in && !in->writing && in->bytes && in->bytes->map && in->bytes->fd >= 0;
}

// Copies n bytes that p names in the input. Short pieces go through the thread's window, so that
// neighbouring ones share a read; long ones are read straight into dst. Whatever cannot be read by
// descriptor is copied from where p points.
void copy_input_bytes(const ozmo* ofile, const unsigned char* p, uint64_t n, unsigned char* dst) {
  if (!n) return;
  const File_bytes* bytes = ofile->in->bytes.get();
  const unsigned char* map = bytes ? static_cast<const unsigned char*>(bytes->map) : nullptr;
  if (n < kPreadPiece && reads_input_by_descriptor(ofile)) {
    memcpy(dst, thread_window().bytes(ofile, p, n), static_cast<size_t>(n));
    return;
  }
  // The length is compared with what remains after p, and not p + n with the end, so a huge n
  // cannot wrap round and pass.
  if (reads_input_by_descriptor(ofile) && p >= map && n <= bytes->map_size - static_cast<size_t>(p - map)) {
    // (a short read, from a file cut since it was mapped, ends the process
    // through the mapping as any other read of it would)
    uint64_t at = static_cast<uint64_t>(p - map), done = 0;
    while (done < n) {
      ssize_t r = pread(bytes->fd, dst + done, static_cast<size_t>(n - done), static_cast<off_t>(at + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<uint64_t>(r);
    }
    // If the read stopped early, the pointers move past the part already copied, and the last line
    // takes only the rest from the mapping.
    if (done == n) return;
    p += done;
    dst += done;
    n -= done;
  }
  memcpy(dst, p, static_cast<size_t>(n));
}

// Each thread has a window of its own, so no lock is needed, but the thread's next use may
// overwrite the buffer. Use up what bytes returned before asking again.
Input_window& thread_window() {
  thread_local Input_window window;
  return window;
}

// Gives a pointer to n bytes that equal those at p: in the window's buffer, or p itself when the
// file is not read by descriptor, p lies outside the mapping or the read fails. A caller therefore
// needs no error path. The pointer holds only until the next call.
const unsigned char* Input_window::bytes(const ozmo* ofile, const unsigned char* p, uint64_t n, uint64_t least) {
  if (!reads_input_by_descriptor(ofile)) return p;
  const File_bytes* b = ofile->in->bytes.get();
  const unsigned char* map = static_cast<const unsigned char*>(b->map);
  if (p < map || n > b->map_size - static_cast<size_t>(p - map)) return p;
  uint64_t at = static_cast<uint64_t>(p - map);
  // The whole range has to lie in the window. Files are told apart by serial and not by address,
  // since a later file may be mapped where a closed one was.
  if (b->serial == file_ && at >= at_ && at + n <= at_ + size_) return buf_.data() + (at - at_);
  // On from the window (or a little past it): the next one is larger.
  bool on = b->serial == file_ && at >= at_ && at <= at_ + size_ + kLeast;
  // Reading onwards doubles the window up to kMost, so a pass through a file needs few reads. A
  // jump elsewhere starts again at kLeast and does not fetch much that nobody will use.
  grow_ = on ? std::min(2 * grow_, kMost) : kLeast;
  // At least n bytes, so the request is met in one go, and at most what the file has left after
  // at.
  uint64_t size = std::min<uint64_t>(std::max(n, on ? grow_ : std::min(least, grow_)), b->map_size - at);
  if (buf_.size() < size) buf_.resize(static_cast<size_t>(size));
  // The buffer is about to be overwritten, so the window is marked empty first. If a read fails
  // half-way, no later call can take the mixed bytes for a file's, as no serial is 0.
  file_ = 0;
  for (uint64_t done = 0; done < size;) {
    ssize_t r = pread(b->fd, buf_.data() + done, static_cast<size_t>(size - done), static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return p;  // (read where it is mapped)
    done += static_cast<uint64_t>(r);
  }
  file_ = b->serial;
  at_ = at;
  size_ = size;
  return buf_.data();
}

// Lets the system drop the pages of a range that is done with for now; reading them again fetches
// them from the file. With pages of 4096 bytes and data starting on one, offset 100 and size 10000
// release only the page from 4096 to 8192, because the pages at both ends also hold bytes of
// others.
void release_input_bytes(const ozmo* ofile, uint64_t offset, uint64_t size) {
  const ozmo_internal* in = ofile->in;
  // (Only a file's read-only mapping: its pages hold nothing but the file's
  // bytes, so dropping them loses nothing.)
  if (!in || in->writing || !in->bytes || !in->bytes->map || !in->data) return;
  // Written as a subtraction so that offset + size cannot overflow. A range outside the file is
  // ignored.
  if (offset > in->size || size > in->size - offset) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t b = (reinterpret_cast<uintptr_t>(in->data + offset) + page - 1) & ~(page - 1);
  uintptr_t e = reinterpret_cast<uintptr_t>(in->data + offset + size);
  // (the mapping's last page is wholly its own, past the file's end too)
  e = e == reinterpret_cast<uintptr_t>(in->bytes->map) + in->bytes->map_size ? (e + page - 1) & ~(page - 1)
                                                                             : e & ~(page - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}

// The common gate for the ways of giving a section its contents, here and in the copier's calls.
// The file must be an output, the section must be its own, which rules out the standard sections,
// and the section must be flagged as having contents.
bool section_takes_contents(ozmo* ofile, const ozmo_section* sec) {
  if (!ofile->in->writing || sec->owner != ofile) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  if (!(sec->flags & OZMO_SEC_HAS_CONTENTS)) {
    ozmo_set_error(ozmo_error_no_contents);
    return false;
  }
  return true;
}
}  // namespace ozmo_impl

bool ozmo_set_section_contents(ozmo* ofile, ozmo_section* sec, const void* data, ozmo_file_ptr offset,
                               ozmo_size count) {
  if (!section_takes_contents(ofile, sec)) return false;
  // erase tells whether the section was in the set, so one call both asks and clears the mark.
  // Without the copy made here the write below would go into the input's bytes, which may be
  // mapped read-only.
  if (!ofile->in->shared_contents.empty() && ofile->in->shared_contents.erase(sec)) {
    // The bytes belong to an input file: this section gets its own copy.
    unsigned char* own = static_cast<unsigned char*>(pool_alloc(ofile, static_cast<size_t>(sec->size)));
    memcpy(own, sec->contents, static_cast<size_t>(sec->size));
    sec->contents = own;
  }
  // Compared in two steps because offset + count could wrap round: offset 8 with a count of 2^64 -
  // 4 would add up to 4 and pass.
  if (offset > sec->size || count > sec->size - offset) {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  // The whole section is allocated at the first write, and zeroed, so contents may be set in
  // pieces and in any order, and parts never set are written as zeros.
  if (!sec->contents) {
    sec->contents = static_cast<unsigned char*>(pool_alloc(ofile, static_cast<size_t>(sec->size)));
    sec->flags |= OZMO_SEC_IN_MEMORY;
  }
  if (count) memcpy(sec->contents + offset, data, static_cast<size_t>(count));
  return true;
}

unsigned ozmo_octets_per_byte(const ozmo* ofile, const ozmo_section* sec) {
  (void)ofile;
  (void)sec;
  return 1;
}
// A raw size of 0 means that none was recorded, and then the present size is given.
ozmo_size ozmo_section_size_before_reloc(const ozmo_section* sec) {
  ozmo_size raw = ozmo_section_raw_size(sec);
  return raw ? raw : sec->size;
}

// ------------------------------------------------------------ symbols
ozmo_vma ozmo_asymbol_value(const ozmo_symbol* sym) {
  // A common symbol has no place yet, so its value is given without an address added, as is that
  // of a symbol without a section.
  if (!sym->section || ozmo_is_com_section(sym->section)) return sym->value;
  return sym->section->vma + sym->value;
}
ozmo_section* ozmo_asymbol_section(const ozmo_symbol* sym) { return sym->section; }
const char* ozmo_asymbol_name(const ozmo_symbol* sym) { return sym->name; }

// Starts as an undefined symbol with an empty name, so printing or classifying it before it is
// filled in meets no null section or name.
ozmo_symbol* ozmo_make_empty_symbol(ozmo* ofile) {
  ozmo_symbol* s = static_cast<ozmo_symbol*>(pool_alloc(ofile, sizeof(ozmo_symbol)));
  s->the_file = ofile;
  s->section = ozmo_und_section_ptr;
  s->name = "";
  return s;
}
bool ozmo_copy_private_symbol_data(ozmo* in_file, ozmo_symbol* isym, ozmo* out_file, ozmo_symbol* osym) {
  (void)in_file;
  (void)out_file;
  // The ELF part lies in the symbol and is copied as a whole. The version and the common alignment
  // lie in tables of each symbol's own file, so they are read from the one and stored in the
  // other. The version is passed on as a pointer, so its string must live as long as the output
  // uses it.
  osym->elf = isym->elf;
  ozmo_set_symbol_version(osym, ozmo_symbol_version(isym));
  ozmo_set_symbol_common_alignment(osym, ozmo_symbol_common_alignment(isym));
  return true;
}
namespace {
// What few symbols have, in a table of the symbol's file (none: T{}).
template <typename T>
T symbol_side(const ozmo_symbol* sym, std::unordered_map<const ozmo_symbol*, T> ozmo_internal::*table) {
  // The tables are keyed by the symbol's address, so a symbol copied by plain assignment does not
  // take these values along. A symbol without a file, or without an entry, gives T{}: null for a
  // version and 0 for an alignment.
  const ozmo_internal* in = sym->the_file ? sym->the_file->in : nullptr;
  if (!in || (in->*table).empty()) return T{};
  auto it = (in->*table).find(sym);
  return it == (in->*table).end() ? T{} : it->second;
}
template <typename T>
void set_symbol_side(ozmo_symbol* sym, std::unordered_map<const ozmo_symbol*, T> ozmo_internal::*table, T value) {
  if (!sym->the_file || !sym->the_file->in) return;
  // Storing the default value removes the entry, so the tables hold only symbols that have
  // something to say. An empty table lets symbol_side answer without a search.
  if (value != T{})
    (sym->the_file->in->*table)[sym] = value;
  else
    (sym->the_file->in->*table).erase(sym);
}
}  // namespace
const char* ozmo_symbol_version(const ozmo_symbol* sym) { return symbol_side(sym, &ozmo_internal::symbol_versions); }
void ozmo_set_symbol_version(ozmo_symbol* sym, const char* version) {
  set_symbol_side(sym, &ozmo_internal::symbol_versions, version);
}
ozmo_size ozmo_symbol_common_alignment(const ozmo_symbol* sym) {
  return symbol_side(sym, &ozmo_internal::common_alignments);
}
void ozmo_set_symbol_common_alignment(ozmo_symbol* sym, ozmo_size alignment) {
  set_symbol_side(sym, &ozmo_internal::common_alignments, alignment);
}

// Ends the function in both cases: with fail and an error when the target lacks the operation,
// else with the operation's result. It has to be the last statement and expects the file to be
// called ofile.
#define TARGET_OP(op, fail, ...)            \
  if (!ofile->target_vec->op) {                    \
    ozmo_set_error(ozmo_error_invalid_operation); \
    return fail;                            \
  }                                         \
  return ofile->target_vec->op(__VA_ARGS__)

long ozmo_get_symtab_upper_bound(ozmo* ofile) { TARGET_OP(get_symtab_upper_bound, -1, ofile); }
long ozmo_canonicalize_symtab(ozmo* ofile, ozmo_symbol** location) {
  TARGET_OP(canonicalize_symtab, -1, ofile, location);
}
long ozmo_get_dynamic_symtab_upper_bound(ozmo* ofile) { TARGET_OP(get_dynamic_symtab_upper_bound, -1, ofile); }
long ozmo_canonicalize_dynamic_symtab(ozmo* ofile, ozmo_symbol** location) {
  TARGET_OP(canonicalize_dynamic_symtab, -1, ofile, location);
}
long ozmo_get_synthetic_symtab(ozmo* ofile, long symcount, ozmo_symbol** syms, long dynsymcount,
                               ozmo_symbol** dynsyms, ozmo_symbol** ret) {
  *ret = nullptr;
  // A target without this operation simply has no such symbols, so the answer is 0 and no error,
  // unlike the calls that use TARGET_OP.
  if (!ofile->target_vec->get_synthetic_symtab) return 0;
  return ofile->target_vec->get_synthetic_symtab(ofile, symcount, syms, dynsymcount, dynsyms, ret);
}
// Gives an array whose elements are symbol pointers, each of the size stored in *size. Only a
// positive result comes with an array, and the caller frees it. Zero and negative results leave
// *minisyms null.
long ozmo_read_minisymbols(ozmo* ofile, bool dynamic, void** minisyms, unsigned* size) {
  *minisyms = nullptr;
  *size = sizeof(ozmo_symbol*);
  // A file without symbols is not an error here, so no error is set, while a symbol table that
  // turns out to be empty does set "no symbols" below.
  if (!dynamic && !(ofile->flags & HAS_SYMS)) return 0;
  long need = dynamic ? ozmo_get_dynamic_symtab_upper_bound(ofile) : ozmo_get_symtab_upper_bound(ofile);
  if (need < 0) {
    if (dynamic) ozmo_set_error(ozmo_error_no_symbols);
    return -1;
  }
  // Room for one more pointer than asked, so the allocation is not empty even when need is 0.
  ozmo_symbol** syms = static_cast<ozmo_symbol**>(xmalloc(static_cast<size_t>(need) + sizeof(ozmo_symbol*)));
  long n = dynamic ? ozmo_canonicalize_dynamic_symtab(ofile, syms) : ozmo_canonicalize_symtab(ofile, syms);
  if (n < 0) {
    free(syms);
    return -1;
  }
  if (n == 0) {
    free(syms);
    ozmo_set_error(ozmo_error_no_symbols);
    return 0;
  }
  *minisyms = syms;
  return n;
}
// minisym points at an element of the array from ozmo_read_minisymbols and not at a symbol, hence
// the extra step. The store is not needed, as the symbol already exists.
ozmo_symbol* ozmo_minisymbol_to_symbol(ozmo* ofile, bool dynamic, const void* minisym, ozmo_symbol* store) {
  (void)ofile;
  (void)dynamic;
  (void)store;
  return *static_cast<ozmo_symbol* const*>(minisym);
}
// The array is kept by pointer and not copied, so it and its symbols must stay valid until the
// file is written.
bool ozmo_set_symtab(ozmo* ofile, ozmo_symbol** location, unsigned count) {
  if (ofile->format != ozmo_object || !ofile->in->writing) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  ofile->out_symbols = location;
  ofile->symcount = count;
  return true;
}
unsigned ozmo_get_symcount(const ozmo* ofile) { return ofile->symcount; }
ozmo_symbol** ozmo_get_outsymbols(const ozmo* ofile) { return ofile->out_symbols; }

// Gives the one-letter class of a symbol. The order of the tests decides: common, undefined and
// indirect sections come first, then the special kinds and weak symbols, and only then the kind of
// section. Most letters become capitals for global symbols.
int ozmo_decode_symclass(const ozmo_symbol* sym) {
  const ozmo_section* sec = sym->section;
  if (sec && ozmo_is_com_section(sec)) {
    if (sym->flags & OZMO_SYM_OBJECT) return 'C';
    return 'C';
  }
  if (sec && ozmo_is_und_section(sec)) {
    // Lower case here means weak and undefined; the same letters in capitals, further down, mean
    // weak and defined.
    if (sym->flags & OZMO_SYM_WEAK) return (sym->flags & OZMO_SYM_OBJECT) ? 'v' : 'w';
    return 'U';
  }
  if (sec && ozmo_is_ind_section(sec)) return 'I';
  if (sym->flags & OZMO_SYM_ZOV_INDIRECT_FUNCTION) return 'i';
  if (sym->flags & OZMO_SYM_WEAK) return (sym->flags & OZMO_SYM_OBJECT) ? 'V' : 'W';
  if (sym->flags & OZMO_SYM_ZOV_UNIQUE) return 'u';
  if (!(sym->flags & (OZMO_SYM_GLOBAL | OZMO_SYM_LOCAL))) return '?';
  int c;
  // A global symbol in code becomes T, a local one in read-only data r, and a local one in
  // allocated space without contents b. Flags are asked in this order because a section can carry
  // several: one with both code and data counts as code.
  if (!sec || ozmo_is_abs_section(sec))
    c = 'a';
  else if (sec->flags & OZMO_SEC_CODE)
    c = 't';
  else if (sec->flags & OZMO_SEC_DATA) {
    c = (sec->flags & OZMO_SEC_READONLY) ? 'r' : 'd';
    if (sec->flags & OZMO_SEC_SMALL_DATA) c = (sec->flags & OZMO_SEC_READONLY) ? 'r' : 'g';
  } else if (sec->flags & OZMO_SEC_ALLOC) {
    c = (sec->flags & OZMO_SEC_HAS_CONTENTS) ? ((sec->flags & OZMO_SEC_READONLY) ? 'r' : 'd') : 'b';
    if (!(sec->flags & OZMO_SEC_LOAD) && !(sec->flags & OZMO_SEC_HAS_CONTENTS) && (sec->flags & OZMO_SEC_SMALL_DATA)) c = 's';
  } else if (sec->flags & OZMO_SEC_DEBUGGING)
    c = 'N';
  else if (sec->flags & OZMO_SEC_HAS_CONTENTS)
    c = (sec->flags & OZMO_SEC_READONLY) ? 'n' : 'd';
  else
    c = '?';
  // Set after the section's letter, so a debugging symbol is N wherever it lies.
  if (sym->flags & OZMO_SYM_DEBUGGING) c = 'N';
  if ((sym->flags & OZMO_SYM_GLOBAL) && c != 'N' && c != '?') c = toupper(c);
  return c;
}
// Matches the letters ozmo_decode_symclass gives for undefined sections. Capital V and W are
// defined symbols and must not be added here.
bool ozmo_is_undefined_symclass(int symclass) { return symclass == 'U' || symclass == 'w' || symclass == 'v'; }

// An undefined symbol is reported with value 0, whatever its value field holds. The target's own
// function runs last and may replace any of the fields.
void ozmo_get_symbol_info(ozmo* ofile, ozmo_symbol* sym, ozmo_symbol_info* ret) {
  memset(ret, 0, sizeof *ret);
  ret->type = static_cast<char>(ozmo_decode_symclass(sym));
  ret->value = ozmo_is_und_section(sym->section) ? 0 : ozmo_asymbol_value(sym);
  ret->name = sym->name;
  if (ofile && ofile->target_vec->get_symbol_info) ofile->target_vec->get_symbol_info(ofile, sym, ret);
}

// The target's rule is used if there is one. A null file or a target without a rule falls back to
// that of ELF.
bool ozmo_is_local_label_name(ozmo* ofile, const char* name) {
  if (ofile && ofile->target_vec->is_local_label_name) return ofile->target_vec->is_local_label_name(ofile, name);
  return elf_is_local_label_name(ofile, name);
}
// Global, weak, file and section symbols are never local labels, so the name is looked at only for
// the others.
bool ozmo_is_local_label(ozmo* ofile, const ozmo_symbol* sym) {
  if (sym->flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK | OZMO_SYM_FILE | OZMO_SYM_SECTION_SYM)) return false;
  if (!sym->name) return false;
  return ozmo_is_local_label_name(ofile, sym->name);
}
bool ozmo_is_target_special_symbol(ozmo* ofile, const ozmo_symbol* sym) {
  if (ofile && ofile->target_vec->is_target_special_symbol) return ofile->target_vec->is_target_special_symbol(ofile, sym);
  return false;
}
bool ozmo_is_arm_special_symbol_name(const char* name, int type) {
  if (!name || name[0] != '$') return false;
  char c = name[1];
  bool single = name[2] == 0 || name[2] == '.';
  // The type argument is a set of kinds the caller asks for, so a name of a kind not asked for
  // gives false. $a, $t and $d, alone or followed by a dot as in $d.12, belong to the map kind.
  if ((c == 'a' || c == 't' || c == 'd') && single) return (type & OZMO_ARM_SPECIAL_SYM_TYPE_MAP) != 0;
  if ((c == 'f' || c == 'p' || c == 'm' || c == 'b') && single) return (type & OZMO_ARM_SPECIAL_SYM_TYPE_TAG) != 0;
  return (type & OZMO_ARM_SPECIAL_SYM_TYPE_OTHER) != 0;
}
const char* ozmo_get_symbol_version_string(ozmo* ofile, ozmo_symbol* sym, bool base_p, bool* hidden) {
  (void)ofile;
  (void)base_p;
  // An undefined symbol is always reported as hidden. The result is null for a symbol without a
  // version, and hidden is set in that case too.
  if (hidden) *hidden = sym->elf.version_hidden || ozmo_is_und_section(sym->section);
  return ozmo_symbol_version(sym);
}
void ozmo_print_symbol(ozmo* ofile, FILE* file, ozmo_symbol* sym, int how) {
  // how chooses the detail: 0 prints the name alone, 1 the value, class letter and name, and other
  // values the full line. Files that are not ELF get the short line for those as well. No newline
  // is added.
  if (how == 0) {
    fprintf(file, "%s", sym->name);
    return;
  }
  char buf[32];
  ozmo_sprintf_vma(ofile, buf, ozmo_is_und_section(sym->section) ? 0 : ozmo_asymbol_value(sym));
  ozmo_symbol_info info;
  ozmo_get_symbol_info(ofile, sym, &info);
  // ozmo_decode_symclass never gives '-', so this type can only come from the target's own
  // get_symbol_info.
  if (info.type == '-') {
    // A stab entry: its other and description fields and its type's name.
    const char* stab = info.stab_name ? info.stab_name : "";
    fprintf(file, "%s - %02x %04x %5s %s", buf, unsigned((unsigned char)info.stab_other),
            unsigned((unsigned short)info.stab_desc), stab, sym->name);
    return;
  }
  if (how == 1 || !ofile->in->is_elf) {
    fprintf(file, "%s %c %s", buf, ozmo_decode_symclass(sym), sym->name);
    return;
  }
  // The full detail of an ELF symbol: value, the flag letters (scope, weak, constructor,
  // warning, indirect, debugging or dynamic, and the kind), the section,
  // then the alignment of a common symbol or the size of any other, and the
  // name.
  uint32_t f = sym->flags;
  char scope = (f & OZMO_SYM_LOCAL) && (f & OZMO_SYM_GLOBAL) ? '!'
               : (f & OZMO_SYM_LOCAL)                       ? 'l'
               : (f & OZMO_SYM_ZOV_UNIQUE)                  ? 'u'
               : (f & OZMO_SYM_GLOBAL)                      ? 'g'
                                                            : ' ';
  // Seven letters at fixed places and the terminator, with a space where a flag is not set: a
  // global function gives "g", five spaces and "F". Where two flags share a place the first one
  // tested wins, so constructs that set both show only one.
  char flags[8] = {scope,
                   f & OZMO_SYM_WEAK ? 'w' : ' ',
                   f & OZMO_SYM_CONSTRUCTOR ? 'C' : ' ',
                   f & OZMO_SYM_WARNING ? 'W' : ' ',
                   f & OZMO_SYM_INDIRECT ? 'I' : f & OZMO_SYM_ZOV_INDIRECT_FUNCTION ? 'i' : ' ',
                   f & OZMO_SYM_DEBUGGING ? 'd' : f & OZMO_SYM_DYNAMIC ? 'D' : ' ',
                   f & OZMO_SYM_FUNCTION ? 'F' : f & OZMO_SYM_FILE ? 'f' : f & (OZMO_SYM_OBJECT | OZMO_SYM_THREAD_LOCAL) ? 'O' : ' ',
                   0};
  const char* section = sym->section && sym->section->name ? sym->section->name : "*UND*";
  char size[32];
  bool common = ozmo_is_com_section(sym->section);
  ozmo_sprintf_vma(ofile, size, common ? ozmo_vma(ozmo_symbol_common_alignment(sym)) : ozmo_vma(sym->elf.size));
  fprintf(file, "%s %s %s\t%s %s", buf, flags, section, size, sym->name);
}
// Finds where the symbol's name was declared, going by the name alone and not by its address or
// section. On false both outputs are null and 0. The file name points into data kept with the
// handle, so it must not be freed and does not outlive the handle.
bool ozmo_find_line(ozmo* ofile, ozmo_symbol** symbols, ozmo_symbol* sym, const char** filename,
                    unsigned* line) {
  (void)symbols;
  *filename = nullptr;
  *line = 0;
  if (!ofile->in->is_elf || ofile->in->writing || !sym || !sym->name) return false;
  load_line_info(ofile);
  Line_info& li = ofile->in->lines;
  if (!li.decl_list.empty()) {
    // The first declaration of a name is the one found.
    li.decls.reserve(li.decl_list.size());
    // emplace leaves an entry that is already there alone, so the first declaration wins. The list
    // is emptied afterwards, so later lookups go straight to the map.
    for (const auto& d : li.decl_list) li.decls.emplace(d.first, d.second);
    li.decl_list.clear();
    li.decl_list.shrink_to_fit();
  }
  auto it = li.decls.find(sym->name);
  if (it == li.decls.end()) return false;
  *filename = it->second.first;
  *line = it->second.second;
  return true;
}
// Null for a code that is not in the table, so a caller needs a text of its own for that case.
const char* ozmo_get_stab_name(int type) {
  static const struct {
    int code;
    const char* name;
  } stabs[] = {
      {0x20, "GSYM"}, {0x22, "FNAME"}, {0x24, "FUN"},   {0x26, "STSYM"}, {0x28, "LCSYM"}, {0x2a, "MAIN"},
      {0x2c, "ROSYM"}, {0x30, "PC"},   {0x32, "NSYMS"}, {0x34, "NOMAP"}, {0x38, "OBJ"},   {0x3c, "OPT"},
      {0x40, "RSYM"}, {0x42, "M2C"},   {0x44, "SLINE"}, {0x46, "DSLINE"}, {0x48, "BSLINE"}, {0x4a, "DEFD"},
      {0x4c, "FLINE"}, {0x50, "EHDECL"}, {0x54, "CATCH"}, {0x60, "SSYM"}, {0x62, "ENDM"}, {0x64, "SO"},
      {0x80, "LSYM"}, {0x82, "BINCL"}, {0x84, "SOL"},   {0xa0, "PSYM"},  {0xa2, "EINCL"}, {0xa4, "ENTRY"},
      {0xc0, "LBRAC"}, {0xc2, "EXCL"}, {0xc4, "SCOPE"}, {0xe0, "RBRAC"}, {0xe2, "BCOMM"}, {0xe4, "ECOMM"},
      {0xe8, "ECOML"}, {0xea, "WITH"}, {0xf0, "NBTEXT"}, {0xf2, "NBDATA"}, {0xf4, "NBBSS"}, {0xf6, "NBSTS"},
      {0xf8, "NBLCS"}, {0xfe, "LENG"},
  };
  for (auto& s : stabs)
    if (s.code == type) return s.name;
  return nullptr;
}
// ------------------------------------------------------------ relocations (generic)
long ozmo_get_reloc_upper_bound(ozmo* ofile, ozmo_section* sec) {
  if (ofile->format != ozmo_object) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return -1;
  }
  TARGET_OP(get_reloc_upper_bound, -1, ofile, sec);
}
// relptr needs room for one pointer more than there are relocations, as the list given back for an
// output ends with a null.
long ozmo_canonicalize_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relptr, ozmo_symbol** symbols) {
  if (ofile->format != ozmo_object) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return -1;
  }
  if (ofile->in->writing) {
    // Output files give back what was set.
    ozmo_reloc** set = relocs_to_write(sec);
    for (unsigned i = 0; i < sec->reloc_count && set; ++i) relptr[i] = set[i];
    relptr[sec->reloc_count] = nullptr;
    return sec->reloc_count;
  }
  TARGET_OP(canonicalize_reloc, -1, ofile, sec, relptr, symbols);
}
// The array is kept by pointer and must stay valid until the file is written. A null rel removes
// the entry. The table is that of the section's owner, and ofile is used only for a section that
// has none.
void ozmo_set_reloc(ozmo* ofile, ozmo_section* sec, ozmo_reloc** rel, unsigned count) {
  ozmo* owner = sec->owner ? sec->owner : ofile;
  if (rel) owner->in->relocs_to_write[sec] = rel;
  else owner->in->relocs_to_write.erase(sec);
  sec->reloc_count = count;
}
const ozmo_reloc_howto* ozmo_reloc_type_lookup(ozmo* ofile, ozmo_reloc_code code) {
  if (!ofile->target_vec->reloc_type_lookup) return nullptr;
  return ofile->target_vec->reloc_type_lookup(ofile, code);
}
const ozmo_reloc_howto* ozmo_reloc_name_lookup(ozmo* ofile, const char* name) {
  if (!ofile->target_vec->reloc_name_lookup) return nullptr;
  return ofile->target_vec->reloc_name_lookup(ofile, name);
}
unsigned ozmo_get_reloc_size(const ozmo_reloc_howto* howto) { return howto ? howto->size : 0; }

// ------------------------------------------------------------ numbers
ozmo_vma ozmo_scan_vma(const char* string, const char** end, int base) {
  while (*string == ' ' || *string == '\t') ++string;
  // With base 0 the text decides: "0x1f" gives 31, "017" is octal and gives 15, and "17" gives 17.
  // With base 16 a leading 0x is allowed and skipped.
  if (base == 0) {
    if (string[0] == '0' && (string[1] == 'x' || string[1] == 'X')) {
      base = 16;
      string += 2;
    } else if (string[0] == '0') {
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && string[0] == '0' && (string[1] == 'x' || string[1] == 'X')) {
    string += 2;
  }
  ozmo_vma value = 0;
  for (;; ++string) {
    int c = static_cast<unsigned char>(*string), d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else break;
    // The first character that is no digit in the base ends the number, and *end points at it:
    // "12ab" in base 10 gives 12 with end at "ab". Without any digit the value is 0. A number too
    // large for the type keeps only its low bits, without an error.
    if (d >= base) break;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (end) *end = string;
  return value;
}
// Writes 16 digits for targets with addresses over 32 bits, else 8, so buf needs 17 bytes. For the
// short form the upper half is masked off first: a sign-extended ffffffff80000000 prints as
// 80000000.
void ozmo_sprintf_vma(ozmo* ofile, char* buf, ozmo_vma value) {
  if (ozmo_arch_bits_per_address(ofile) > 32)
    sprintf(buf, "%016" PRIx64, value);
  else
    sprintf(buf, "%08" PRIx64, value & 0xffffffffu);
}
void ozmo_fprintf_vma(ozmo* ofile, void* stream, ozmo_vma value) {
  char buf[32];
  ozmo_sprintf_vma(ofile, buf, value);
  fputs(buf, static_cast<FILE*>(stream));
}
uint64_t ozmo_getb16(const void* p) { return elf::Big::r16(p); }
uint64_t ozmo_getl16(const void* p) { return elf::Little::r16(p); }
uint64_t ozmo_getb32(const void* p) { return elf::Big::r32(p); }
uint64_t ozmo_getl32(const void* p) { return elf::Little::r32(p); }
uint64_t ozmo_getb64(const void* p) { return elf::Big::r64(p); }
uint64_t ozmo_getl64(const void* p) { return elf::Little::r64(p); }
// The cast to the signed type of the same width comes before the widening, and that extends the
// sign: bytes ff fe give -2 and not 65534.
int64_t ozmo_getb_signed_16(const void* p) { return static_cast<int16_t>(elf::Big::r16(p)); }
int64_t ozmo_getl_signed_16(const void* p) { return static_cast<int16_t>(elf::Little::r16(p)); }
int64_t ozmo_getb_signed_32(const void* p) { return static_cast<int32_t>(elf::Big::r32(p)); }
int64_t ozmo_getl_signed_32(const void* p) { return static_cast<int32_t>(elf::Little::r32(p)); }
void ozmo_putb16(uint64_t v, void* p) { elf::Big::w16(p, static_cast<uint16_t>(v)); }
void ozmo_putl16(uint64_t v, void* p) { elf::Little::w16(p, static_cast<uint16_t>(v)); }
void ozmo_putb32(uint64_t v, void* p) { elf::Big::w32(p, static_cast<uint32_t>(v)); }
void ozmo_putl32(uint64_t v, void* p) { elf::Little::w32(p, static_cast<uint32_t>(v)); }
void ozmo_putb64(uint64_t v, void* p) { elf::Big::w64(p, v); }
void ozmo_putl64(uint64_t v, void* p) { elf::Little::w64(p, v); }
// These pick the byte order by ozmo_big_endian for each call, so the order found in a file's own
// header is used for its data.
uint64_t ozmo_get_16(const ozmo* ofile, const void* p) { return ozmo_big_endian(ofile) ? ozmo_getb16(p) : ozmo_getl16(p); }
uint64_t ozmo_get_32(const ozmo* ofile, const void* p) { return ozmo_big_endian(ofile) ? ozmo_getb32(p) : ozmo_getl32(p); }
uint64_t ozmo_get_64(const ozmo* ofile, const void* p) { return ozmo_big_endian(ofile) ? ozmo_getb64(p) : ozmo_getl64(p); }
void ozmo_put_16(const ozmo* ofile, uint64_t v, void* p) { ozmo_big_endian(ofile) ? ozmo_putb16(v, p) : ozmo_putl16(v, p); }
void ozmo_put_32(const ozmo* ofile, uint64_t v, void* p) { ozmo_big_endian(ofile) ? ozmo_putb32(v, p) : ozmo_putl32(v, p); }
void ozmo_put_64(const ozmo* ofile, uint64_t v, void* p) { ozmo_big_endian(ofile) ? ozmo_putb64(v, p) : ozmo_putl64(v, p); }

// ------------------------------------------------------------ hash tables
namespace {
unsigned hash_default_size = 4051;
// Must stay in rising order: hash_grow and ozmo_hash_set_default_size take the first entry that is
// large enough.
const unsigned hash_primes[] = {31, 61, 127, 251, 509, 1021, 2039, 4051, 8599, 16699, 32749, 65521, 131071, 262139,
                                524287, 1048573, 2097143, 4194301, 8388593, 16777213, 33554393, 67108859,
                                134217689, 268435399, 536870909, 1073741789, 2147483647};
// A table's entries and copied strings come zeroed out of 64 KiB blocks
// (a link's table holds a million entries: one allocation each cost more
// than the lookups); a request of over a quarter block gets its own.
struct Hash_pool {
  // next and left describe the free end of the block in use. The list holds only what must be
  // passed to free, so blocks of bulk memory are missing from it.
  std::vector<void*> blocks;
  unsigned char* next = nullptr;
  size_t left = 0;
};
// One pass over the string gives three things: the hash that picks the bucket, the length, and in
// check a second hash (32-bit FNV-1a) made independently of the first. Strings that agree in one
// are unlikely to agree in the other, so most mismatches are settled without reading the entry's
// string.
unsigned long hash_string(const char* s, size_t* len, uint32_t* check) {
  unsigned long h = 0;
  uint32_t k = 2166136261u;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  unsigned c;
  while ((c = *p++) != 0) {
    h += c + (c << 17);
    h ^= h >> 2;
    k = (k ^ c) * 16777619u;
  }
  *check = k;
  *len = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(s) - 1);
  h += *len + (*len << 17);
  h ^= h >> 2;
  return h;
}
// Takes the first prime above twice the size: 4051 buckets become 8599. Past the end of the list
// it uses twice the size plus one. Entries are relinked and not copied, so pointers to them stay
// valid.
void hash_grow(ozmo_hash_table* table) {
  unsigned newsize = table->size * 2 + 1;
  for (unsigned p : hash_primes)
    if (p > table->size * 2) {
      newsize = p;
      break;
    }
  ozmo_hash_entry** nt = static_cast<ozmo_hash_entry**>(xcalloc(newsize, sizeof(ozmo_hash_entry*)));
  // The entries lie anywhere in the pool: the first of a bucket a few
  // buckets on is fetched ahead of its move (the order of the moves, and
  // so the new table's, stays the same).
  constexpr unsigned kAhead = 16;
  for (unsigned i = 0; i < table->size; ++i) {
    if (i + kAhead < table->size)
      if (const ozmo_hash_entry* ahead = table->table[i + kAhead]) __builtin_prefetch(ahead);
    for (ozmo_hash_entry* e = table->table[i]; e;) {
      ozmo_hash_entry* n = e->next;
      unsigned idx = static_cast<unsigned>(e->hash % newsize);
      // Each entry goes to the front of its new chain, so entries that shared a chain come out in
      // reverse order. The order of a traversal depends on this.
      e->next = nt[idx];
      nt[idx] = e;
      e = n;
    }
  }
  free(table->table);
  table->table = nt;
  table->size = newsize;
}
// Past this many entries a table gets its index.
constexpr unsigned kIndexed = 4096;

// The index made again with the given number of slots: every entry of
// the table's chains put in it, or of the index before (its slots read in
// order, not the entries).
void index_entries(ozmo_hash_table* table, size_t slots) {
  // The index is an open table beside the chains that holds check and length next to each pointer,
  // so a lookup seldom has to touch an entry that does not match. slots must be a power of two, as
  // the mask is made from it, and larger than the number of entries, or a search would find no
  // empty slot to stop at.
  ozmo_hash_slot* old = table->index;
  const size_t old_slots = old ? table->index_mask + 1 : 0;
  table->index = static_cast<ozmo_hash_slot*>(xcalloc(slots, sizeof(ozmo_hash_slot)));
  table->index_mask = slots - 1;
  auto put = [table](const ozmo_hash_slot& s) {
    for (size_t i = ozmo_hash_index_slot(table, s.check);; i = (i + 1) & table->index_mask)
      if (!table->index[i].entry) {
        table->index[i] = s;
        return;
      }
  };
  // Slots are moved as they are, since check decides the place and is stored in each. The first
  // index has no predecessor and is filled from the chains below.
  if (old) {
    for (size_t i = 0; i < old_slots; ++i)
      if (old[i].entry) put(old[i]);
    free(old);
    return;
  }
  for (unsigned b = 0; b < table->size; ++b)
    for (ozmo_hash_entry* e = table->table[b]; e; e = e->next) put({e, e->check, e->length});
}
}  // namespace

// The table starts with chains alone; the index comes once it holds kIndexed entries. entsize is
// the full size of an entry as newfunc makes it, and the traversal uses it to fetch entries ahead.
// A size of 0 means the default.
bool ozmo_hash_table_init_n(ozmo_hash_table* table, ozmo_hash_newfunc_type newfunc, unsigned entsize,
                            unsigned size) {
  if (size == 0) size = hash_default_size;
  table->table = static_cast<ozmo_hash_entry**>(xcalloc(size, sizeof(ozmo_hash_entry*)));
  table->size = size;
  table->count = 0;
  table->entsize = entsize;
  table->newfunc = newfunc;
  table->frozen = false;
  table->memory = new Hash_pool;
  table->index = nullptr;
  table->index_mask = 0;
  return true;
}
bool ozmo_hash_table_init(ozmo_hash_table* table, ozmo_hash_newfunc_type newfunc, unsigned entsize) {
  return ozmo_hash_table_init_n(table, newfunc, entsize, hash_default_size);
}
// Releases the entries and the strings that were copied in, so pointers to them must not be used
// afterwards. Strings added without a copy remain the caller's. The pointers are cleared, so a
// second call does nothing.
void ozmo_hash_table_free(ozmo_hash_table* table) {
  Hash_pool* pool = static_cast<Hash_pool*>(table->memory);
  if (pool) {
    for (void* b : pool->blocks) free(b);
    delete pool;
  }
  free(table->table);
  free(table->index);
  table->table = nullptr;
  table->index = nullptr;
  table->memory = nullptr;
  table->size = table->count = 0;
}
void* ozmo_hash_allocate(ozmo_hash_table* table, unsigned size) {
  constexpr size_t block = 64 * 1024, align = 8;
  Hash_pool* pool = static_cast<Hash_pool*>(table->memory);
  // Rounded up to 8, so 13 takes 16 bytes, and a request for 0 still gets an address of its own.
  // The memory comes zeroed.
  size_t need = (size_t(size ? size : 1) + align - 1) & ~(align - 1);
  if (need > block / 4) {
    void* p = xcalloc(1, need);
    pool->blocks.push_back(p);
    return p;
  }
  return take_from_block(&pool->blocks, &pool->next, &pool->left, need, block);
}
// The base step of making an entry. A table with larger entries allocates its own and passes it
// in; only a null entry is allocated here. ozmo_hash_lookup_key fills in the string, hash and
// links afterwards.
ozmo_hash_entry* ozmo_hash_newfunc(ozmo_hash_entry* entry, ozmo_hash_table* table, const char* string) {
  (void)string;
  if (!entry) entry = static_cast<ozmo_hash_entry*>(ozmo_hash_allocate(table, sizeof(ozmo_hash_entry)));
  return entry;
}
// Lets a caller hash a string once and look it up several times or in several tables. The key only
// points to the string, which must stay valid while the key is in use.
ozmo_hash_key ozmo_hash_key_of(const char* string) {
  ozmo_hash_key k;
  k.string = string;
  k.hash = hash_string(string, &k.length, &k.check);
  return k;
}
// Finds the entry or, with create, adds it. With copy the table keeps its own string; without it
// the caller's string is kept and must live as long as the table. Null means not found, or that
// newfunc gave no entry, and the table then has no new entry.
ozmo_hash_entry* ozmo_hash_lookup_key(ozmo_hash_table* table, const ozmo_hash_key& key, bool create, bool copy) {
  unsigned long h = key.hash;
  uint32_t check = key.check;
  const char* string = key.string;
  const size_t length = key.length;
  // Entries store the length in 32 bits, and a longer one is stored as UINT32_MAX. For those the
  // stored length does not tell where the string ends, so same compares with strcmp instead of
  // memcmp.
  const uint32_t capped = length < UINT32_MAX ? static_cast<uint32_t>(length) : UINT32_MAX;
  auto same = [&](const ozmo_hash_entry* e) {
    return e->hash == h && (capped < UINT32_MAX ? memcmp(e->string, string, length) == 0 : strcmp(e->string, string) == 0);
  };
  ozmo_hash_slot* free_slot = nullptr;
  if (ozmo_hash_slot* index = table->index) {
    // An empty slot ends the search, and is also where a new entry belongs, so it is remembered.
    // newfunc runs before it is filled and must not add entries to this same table.
    for (size_t i = ozmo_hash_index_slot(table, check);; i = (i + 1) & table->index_mask) {
      ozmo_hash_slot& s = index[i];
      if (!s.entry) {
        free_slot = &s;
        break;
      }
      // The slot's own check and length are compared first, and the entry, which lies elsewhere in
      // memory, is read only when both agree.
      if (s.check == check && s.length == capped && same(s.entry)) return s.entry;
    }
  } else {
    for (ozmo_hash_entry* e = table->table[h % table->size]; e; e = e->next)
      if (e->check == check && e->length == capped && same(e)) return e;
  }
  if (!create) return nullptr;
  unsigned idx = static_cast<unsigned>(h % table->size);
  ozmo_hash_entry* e = table->newfunc(nullptr, table, string);
  if (!e) return nullptr;
  if (copy) {
    char* s = static_cast<char*>(ozmo_hash_allocate(table, static_cast<unsigned>(key.length + 1)));
    memcpy(s, string, key.length + 1);
    string = s;
  }
  e->string = string;
  e->hash = h;
  e->check = check;
  e->length = capped;
  // The chains are kept up even when there is an index, because ozmo_hash_traverse and hash_grow
  // walk them.
  e->next = table->table[idx];
  table->table[idx] = e;
  ++table->count;
  if (free_slot) {
    *free_slot = {e, check, capped};
    // The index stays at most half full. It begins with 16384 slots for 4096 entries and doubles
    // when the 8193rd is added.
    if (2 * size_t(table->count) > table->index_mask + 1) index_entries(table, 2 * (table->index_mask + 1));
  } else if (table->count == kIndexed) {
    // Equality is enough: the count rises by one at a time, so without an index it meets this
    // value exactly once.
    index_entries(table, 4 * size_t(kIndexed));
  }
  // More than three quarters full makes the buckets grow: 4051 buckets allow 3038 entries, and the
  // next one starts it. During a traversal the table is frozen, since moving entries would make
  // the walk miss some or meet them twice; growth waits for a later insertion.
  if (table->count > table->size * 3 / 4 && !table->frozen) hash_grow(table);
  return e;
}
ozmo_hash_entry* ozmo_hash_lookup(ozmo_hash_table* table, const char* string, bool create, bool copy) {
  return ozmo_hash_lookup_key(table, ozmo_hash_key_of(string), create, copy);
}
unsigned long ozmo_hash_string(const char* string) {
  size_t len;
  uint32_t check;
  return hash_string(string, &len, &check);
}
// Visits the entries bucket by bucket until func returns false. func may look up and add entries,
// which may or may not be visited in the same walk. Both ways out clear frozen; a new way out has
// to do so too, or the table would stop growing.
void ozmo_hash_traverse(ozmo_hash_table* table, bool (*func)(ozmo_hash_entry*, void*), void* info) {
  table->frozen = true;
  // The entries lie anywhere in the pool: the first of a bucket a few
  // buckets on is fetched ahead of its visit, all its lines.
  constexpr unsigned kAhead = 16;
  for (unsigned i = 0; i < table->size; ++i) {
    if (i + kAhead < table->size)
      if (const char* ahead = reinterpret_cast<const char*>(table->table[i + kAhead]))
        for (unsigned at = 0; at < table->entsize; at += 64) __builtin_prefetch(ahead + at);
    // e->next is read after func returns, so func must leave the entry and its link in place.
    for (ozmo_hash_entry* e = table->table[i]; e; e = e->next)
      if (!func(e, info)) {
        table->frozen = false;
        return;
      }
  }
  table->frozen = false;
}
// Takes the first listed prime that is not below the request, so 5000 gives 8599, and the largest
// one when none is. The result is the size really chosen. Tables that already exist do not change.
unsigned ozmo_hash_set_default_size(unsigned hash_size) {
  for (unsigned p : hash_primes)
    if (p >= hash_size) {
      hash_default_size = p;
      return p;
    }
  hash_default_size = hash_primes[sizeof hash_primes / sizeof hash_primes[0] - 1];
  return hash_default_size;
}

// ------------------------------------------------------------ getpwd
const char* getpwd(void) {
  // The directory is asked for once and remembered, so a later change of directory is not seen. A
  // failure is not remembered: it gives null, and the next call tries again.
  static std::string pwd;
  if (pwd.empty()) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) pwd = buf;
    else return nullptr;
  }
  return pwd.c_str();
}
