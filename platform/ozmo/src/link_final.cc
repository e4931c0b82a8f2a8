// Link orders, program-header records, segments and the final link: the
// input sections are copied into their output sections and relocated, the
// output symbol table is made from the inputs' local symbols and the link
// hash table, and the writer lays the file out (ozmo_close).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "arm-insn/fields.h"
#include "elf/byteorder.h"
#include "link_arm.h"
#include "link_internal.h"
#include "support/alloc.h"

using namespace ozmo_impl;

ozmo_link_order* ozmo_new_link_order(ozmo* out, ozmo_section* osec) {
  if (!out || !osec) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  // (from the pool of the file whose final link reads them)
  Link_output* lout = link_output(osec->owner ? osec->owner : out);
  ozmo_link_order* l = static_cast<ozmo_link_order*>(lout->orders.take(sizeof(ozmo_link_order), alignof(ozmo_link_order)));
  if (!l) {
    ozmo_set_error(ozmo_error_no_memory);
    return nullptr;
  }
  ozmo_section_output* o = ozmo_section_output_data(osec);
  if (o->link_order_tail) o->link_order_tail->next = l;
  else o->link_order_head = l;
  o->link_order_tail = l;
  return l;
}

ozmo_link_order* ozmo_section_link_orders(const ozmo_section* osec) {
  return osec->output_data ? osec->output_data->link_order_head : nullptr;
}

bool ozmo_record_phdr(ozmo* out, unsigned long type, bool flags_valid, uint32_t flags, bool at_valid, ozmo_vma at,
                      bool includes_filehdr, bool includes_phdrs, unsigned count, ozmo_section** secs) {
  Link_phdr p{type, flags_valid, flags, at_valid, at, includes_filehdr, includes_phdrs, {}};
  if (count) p.sections.assign(secs, secs + count);
  link_output(out)->phdrs.push_back(std::move(p));
  return true;
}

// ------------------------------------------------------------ segments
namespace {

constexpr uint64_t kEhdr = 52, kPhdr = 32;

bool is_exidx(const ozmo_section* s) {
  return s->elf.sh_type == elf::SHT_ARM_EXIDX || strncmp(s->name, ".ARM.exidx", 10) == 0;
}
bool is_tbss(const ozmo_section* s) {
  return (s->flags & OZMO_SEC_THREAD_LOCAL) && !(s->flags & OZMO_SEC_LOAD) && !(s->flags & OZMO_SEC_HAS_CONTENTS);
}
bool has_bytes(const ozmo_section* s) { return (s->flags & (OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS)) != 0; }

std::vector<ozmo_section*> allocated_sections(ozmo* out) {
  std::vector<ozmo_section*> v;
  for (ozmo_section* s = out->sections; s; s = s->next)
    if ((s->flags & OZMO_SEC_ALLOC) && !(s->flags & OZMO_SEC_EXCLUDE)) v.push_back(s);
  std::stable_sort(v.begin(), v.end(), [](const ozmo_section* a, const ozmo_section* b) { return a->lma < b->lma; });
  return v;
}

uint32_t seg_flags_of(const std::vector<ozmo_section*>& secs) {
  uint32_t f = elf::PF_R;
  for (const ozmo_section* s : secs) {
    if (!(s->flags & OZMO_SEC_READONLY)) f |= elf::PF_W;
    if (s->flags & OZMO_SEC_CODE) f |= elf::PF_X;
  }
  return f;
}

// How many program headers the automatic mapping makes.
unsigned count_segments(ozmo* out, bool has_loads_estimate) {
  unsigned n = 1;  // the stack header
  bool tls = false, exidx = false;
  unsigned loads = 0;
  const std::vector<ozmo_section*> secs = allocated_sections(out);
  ozmo_vma page = ozmo_emul_get_maxpagesize(ozmo_get_target(out));
  const ozmo_section* last = nullptr;
  bool last_writable = false;
  for (ozmo_section* s : secs) {
    if (s->flags & OZMO_SEC_THREAD_LOCAL) tls = true;
    if (is_exidx(s)) exidx = true;
    if (is_tbss(s)) continue;
    bool writable = !(s->flags & OZMO_SEC_READONLY);
    bool fresh = !last || (s->lma - s->vma) != (last->lma - last->vma) ||
                 ((last->lma + last->size + page - 1) & ~(page - 1)) < (s->lma & ~(page - 1)) ||
                 (!has_bytes(last) && has_bytes(s)) ||
                 (!last_writable && writable && ((last->lma + last->size - 1) & ~(page - 1)) != (s->lma & ~(page - 1)));
    if (fresh) ++loads;
    last = s;
    last_writable = writable || (!fresh && last_writable);
  }
  if (!has_loads_estimate && loads < 2) loads = 2;
  return n + loads + (tls ? 1 : 0) + (exidx ? 1 : 0);
}

}  // namespace

ozmo_size ozmo_sizeof_headers(ozmo* out, link_record* info) {
  if (info && info->kind == ozmo_link_relocatable) return kEhdr;
  Link_output* lo = link_output(out);
  if (lo->phdr_size) return kEhdr + lo->phdr_size;
  unsigned n = lo->phdrs.empty() ? count_segments(out, false) + dyn_segment_count(info)
                                 : static_cast<unsigned>(lo->phdrs.size());
  return kEhdr + n * kPhdr;
}

// The stack is executable with -z execstack, or when an input's stack
// note (a code section) asks for it and -z noexecstack was not given; an
// input without the note asks for nothing.
static bool stack_is_executable(const link_record* info) {
  if (!info || info->noexecstack) return false;
  if (info->execstack) return true;
  for (ozmo* f = info->input_ozmos; f; f = f->link_next) {
    if (f->format != ozmo_object || (f->flags & (DYNAMIC | OZMO_LINKER_CREATED))) continue;
    ozmo_section* note = ozmo_get_section_by_name(f, ".note.ZOV-stack");
    if (note && (note->flags & OZMO_SEC_CODE)) return true;
  }
  return false;
}

bool _ozmo_elf_map_sections_to_segments(ozmo* out, link_record* info) {
  if (info && info->kind == ozmo_link_relocatable) return true;
  Link_output* lo = link_output(out);
  std::vector<Segment>& segs = out->in->segments;
  segs.clear();
  ozmo_vma page = ozmo_emul_get_maxpagesize(ozmo_get_target(out));
  if (!page) page = 0x10000;
  uint64_t hdr = ozmo_sizeof_headers(out, info);
  if (!lo->phdrs.empty()) {
    for (const Link_phdr& p : lo->phdrs) {
      Segment seg{};
      seg.phdr.p_type = static_cast<uint32_t>(p.type);
      seg.sections = p.sections;
      seg.includes_headers = p.includes_filehdr;
      seg.includes_phdrs = p.includes_phdrs;
      seg.phdr.p_flags = p.flags_valid ? p.flags : seg_flags_of(p.sections);
      seg.phdr.p_align = p.type == elf::PT_LOAD ? page : 4;
      if (!p.sections.empty()) {
        ozmo_section* f = p.sections.front();
        seg.phdr.p_vaddr = f->vma;
        seg.phdr.p_paddr = p.at_valid ? p.at : f->lma;
        if (p.includes_filehdr) {
          seg.phdr.p_vaddr = f->vma - (f->vma % page);
          seg.phdr.p_paddr = f->lma - (f->lma % page);
        }
      }
      segs.push_back(std::move(seg));
    }
    lo->phdr_size = segs.size() * kPhdr;
    if (info) link_define_ehdr_start(out, info);
    return true;
  }
  const std::vector<ozmo_section*> secs = allocated_sections(out);
  std::vector<Segment> loads;
  const ozmo_section* last = nullptr;
  bool last_writable = false;
  for (ozmo_section* s : secs) {
    if (is_tbss(s)) continue;
    bool writable = !(s->flags & OZMO_SEC_READONLY);
    bool fresh = !last || (s->lma - s->vma) != (last->lma - last->vma) ||
                 ((last->lma + last->size + page - 1) & ~(page - 1)) < (s->lma & ~(page - 1)) ||
                 (!has_bytes(last) && has_bytes(s)) ||
                 (!last_writable && writable && ((last->lma + last->size - 1) & ~(page - 1)) != (s->lma & ~(page - 1)));
    if (fresh) {
      Segment seg{};
      seg.phdr.p_type = elf::PT_LOAD;
      seg.phdr.p_vaddr = s->vma;
      seg.phdr.p_paddr = s->lma;
      seg.phdr.p_align = page;
      if (loads.empty() && s->vma % page >= hdr && s->lma % page >= hdr) {
        seg.includes_headers = seg.includes_phdrs = true;
        seg.phdr.p_vaddr = s->vma - s->vma % page;
        seg.phdr.p_paddr = s->lma - s->lma % page;
      }
      loads.push_back(std::move(seg));
    }
    loads.back().sections.push_back(s);
    last = s;
    last_writable = writable || (!fresh && last_writable);
  }
  for (Segment& seg : loads) seg.phdr.p_flags = seg_flags_of(seg.sections);
  segs = std::move(loads);
  std::vector<ozmo_section*> tls, exidx;
  for (ozmo_section* s : secs) {
    if (s->flags & OZMO_SEC_THREAD_LOCAL) tls.push_back(s);
    if (is_exidx(s)) exidx.push_back(s);
  }
  if (!tls.empty()) {
    Segment seg{};
    seg.phdr.p_type = elf::PT_TLS;
    seg.phdr.p_flags = elf::PF_R;
    seg.phdr.p_vaddr = tls.front()->vma;
    seg.phdr.p_paddr = tls.front()->lma;
    unsigned align = 0;
    for (ozmo_section* s : tls) align = std::max<unsigned>(align, s->align_log2);
    seg.phdr.p_align = uint64_t(1) << align;
    seg.sections = tls;
    segs.push_back(std::move(seg));
  }
  if (!exidx.empty()) {
    Segment seg{};
    seg.phdr.p_type = elf::PT_ARM_EXIDX;
    seg.phdr.p_flags = elf::PF_R;
    seg.phdr.p_vaddr = exidx.front()->vma;
    seg.phdr.p_paddr = exidx.front()->lma;
    seg.phdr.p_align = 4;
    seg.sections = exidx;
    segs.push_back(std::move(seg));
  }
  Segment stack{};
  stack.phdr.p_type = elf::PT_ZOV_STACK;
  stack.phdr.p_flags = elf::PF_R | elf::PF_W | (stack_is_executable(info) ? elf::PF_X : 0);
  stack.phdr.p_align = 16;
  stack.phdr.p_memsz = info ? info->stacksize : 0;
  segs.push_back(std::move(stack));
  dyn_add_segments(out, info, &segs, (segs.size() + dyn_segment_count(info)) * kPhdr);
  lo->phdr_size = segs.size() * kPhdr;
  if (info) link_define_ehdr_start(out, info);
  return true;
}

// ------------------------------------------------------------ shared helpers
namespace ozmo_impl {

const std::vector<ozmo_link_hash_entry*>* link_hashes_of(Link_state* st, const ozmo* abfd) {
  auto it = st->sym_hashes.find(abfd);
  return it == st->sym_hashes.end() ? nullptr : &it->second;
}

ozmo_link_hash_entry* link_hash_of(Link_state* st, ozmo* abfd, ozmo_symbol** slot) {
  return link_hash_in(link_hashes_of(st, abfd), abfd, slot);
}

long link_read_relocs(ozmo* abfd, ozmo_section* is, std::vector<ozmo_reloc*>* rels) {
  long n = ozmo_get_reloc_upper_bound(abfd, is);
  if (n < 0 || !ozmo_generic_link_read_symbols(abfd)) return -1;
  rels->assign(static_cast<size_t>(n) / sizeof(ozmo_reloc*) + 1, nullptr);
  return ozmo_canonicalize_reloc(abfd, is, rels->data(), abfd->out_symbols);
}

long link_read_relocs_once(ozmo* abfd, ozmo_section* is, std::vector<ozmo_reloc>* store,
                           std::vector<ozmo_reloc*>* rels) {
  if (abfd->format != ozmo_object || !abfd->in->is_elf || abfd->in->writing) return link_read_relocs(abfd, is, rels);
  if (!ozmo_generic_link_read_symbols(abfd)) return -1;
  return elf_transient_relocs(abfd, is, abfd->out_symbols, store, rels);
}

bool link_rel_records(Link_state* st, ozmo* abfd, ozmo_section* is, Rel_records* recs) {
  ozmo_internal* in = abfd->in;
  if (abfd->format != ozmo_object || !in || !in->is_elf || in->writing || in->elfclass != 32 ||
      in->ehdr.e_type != elf::ET_REL || is->owner != abfd || is->relocation)
    return false;
  size_t id = static_cast<size_t>(is->id);
  if (id >= st->rel_spans.size()) st->rel_spans.resize(std::max(id + 1, size_t(ozmo_sections_made())));
  std::pair<uint32_t, uint32_t>& span = st->rel_spans[id];
  if (span.second == Link_state::kRelUnknown) {
    span.second = Link_state::kRelGeneral;
    unsigned i = is->rel_idx;
    if (is->elf.this_idx && i && i < in->shdrs.size() && i < in->sec_by_index.size() && !in->sec_by_index[i]) {
      const elf::Shdr rs = in->shdrs[i];
      if (rs.sh_type == elf::SHT_REL && rs.sh_info == is->elf.this_idx && rs.sh_offset <= in->size &&
          rs.sh_size <= in->size - rs.sh_offset && rs.sh_offset <= UINT32_MAX && rs.sh_size / 8 &&
          rs.sh_size / 8 < Link_state::kRelGeneral) {
        span.first = static_cast<uint32_t>(rs.sh_offset);
        span.second = static_cast<uint32_t>(rs.sh_size / 8);
      }
    }
  }
  if (span.second == Link_state::kRelGeneral || !ozmo_generic_link_read_symbols(abfd) || !abfd->out_symbols)
    return false;
  // (a file read by its descriptor: through a window of the thread's own
  // for relocation records, which lie apart from the sections' bytes, so
  // that its pages stay unmapped until the link reads its sections)
  thread_local Input_window window;
  recs->at = window.bytes(abfd, in->data + span.first, uint64_t(span.second) * 8);
  recs->count = span.second;
  recs->symbols = in->symtab.empty() ? 0 : static_cast<uint32_t>(in->symtab.size() - 1);
  recs->big = in->big;
  return true;
}

Link_target link_resolve(const ozmo_link_hash_entry* h, const ozmo_symbol* y, const Link_state* st) {
  Link_target t;
  if (h && h->plt_offset >= 0 && st && st->dyn && link_dyn_plt(st)) {
    // Through the symbol's PLT entry (ARM code).
    t.S = static_cast<uint32_t>(link_address_of(link_dyn_plt(st)) + static_cast<ozmo_vma>(h->plt_offset));
    return t;
  }
  if (h) {
    switch (h->type) {
      case ozmo_link_hash_defined:
      case ozmo_link_hash_defweak:
        if (!link_discarded(h->u.def.section))
          t.S = static_cast<uint32_t>(link_address_of(h->u.def.section) + h->u.def.value);
        t.thumb = h->branch_type == ST_BRANCH_TO_THUMB;
        break;
      case ozmo_link_hash_undefweak: t.kind = Link_target::weak_undefined; break;
      case ozmo_link_hash_common: t.kind = Link_target::common; break;
      default: t.kind = Link_target::undefined; break;
    }
    return t;
  }
  if (!y) return t;
  ozmo_section* ys = y->section;
  if (ys == ozmo_und_section_ptr) {
    t.kind = (y->flags & OZMO_SYM_WEAK) ? Link_target::weak_undefined : Link_target::undefined;
  } else if (ys == ozmo_abs_section_ptr) {
    t.S = static_cast<uint32_t>(y->value);
  } else if (!link_discarded(ys)) {
    t.S = static_cast<uint32_t>(link_address_of(ys) + y->value);
    t.thumb = (y->elf.target_internal & 3) == 1;
  }
  return t;
}

namespace {
// (entry(i): the hash entry the i-th relocation names, or none)
template <typename Entry>
void fetch_targets(long count, Entry entry, bool sections = true) {
  for (long i = 0; i < count; ++i)
    if (const ozmo_link_hash_entry* h = entry(i)) {
      __builtin_prefetch(&h->type);
      __builtin_prefetch(&h->u);
      __builtin_prefetch(&h->plt_offset);
    }
  for (long i = 0; sections && i < count; ++i)
    if (const ozmo_link_hash_entry* h = entry(i))
      if ((h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) && h->u.def.section) {
        __builtin_prefetch(&h->u.def.section->output_section);
        __builtin_prefetch(&h->u.def.section->output_offset);
      }
}
}  // namespace

void link_fetch_targets(const ozmo* abfd, const std::vector<ozmo_link_hash_entry*>* hashes,
                        const std::vector<ozmo_reloc*>& rels, long count) {
  if (!hashes || !abfd->out_symbols) return;
  fetch_targets(count, [&](long k) -> const ozmo_link_hash_entry* {
    const ozmo_reloc* r = rels[static_cast<size_t>(k)];
    if (!r->symbol_slot) return nullptr;
    ptrdiff_t i = r->symbol_slot - abfd->out_symbols;
    return i >= 0 && static_cast<size_t>(i) < hashes->size() ? (*hashes)[static_cast<size_t>(i)] : nullptr;
  });
}

void link_fetch_targets(const ozmo* abfd, const std::vector<ozmo_link_hash_entry*>* hashes, const Rel_records& recs,
                        bool sections) {
  if (!hashes || !abfd->out_symbols) return;
  fetch_targets(
      recs.count,
      [&](long i) -> const ozmo_link_hash_entry* {
        uint32_t k = recs.sym(static_cast<uint32_t>(i));
        return k && k - 1 < hashes->size() ? (*hashes)[k - 1] : nullptr;
      },
      sections);
}

}  // namespace ozmo_impl

// ------------------------------------------------------------ the final link
namespace {

// Writes the final link's windows to their files on a thread of its own,
// in the order they are handed over, while the next window is made: the
// system's share of a write (the file's fresh pages) is paid beside the
// relocation of the rest, not after it.  Without a thread (one processor,
// or one the system cannot start) each write is made at once.
class Window_writer {
 public:
  // What a job writes: bytes (data), zeros (data none), or, with
  // truncate, the file's new size (at).
  struct Job {
    int fd;
    const unsigned char* data;
    uint64_t size, at;
    bool truncate = false;
  };
  explicit Window_writer(bool threaded) : threaded_(threaded) {}
  ~Window_writer() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Window_writer(const Window_writer&) = delete;
  Window_writer& operator=(const Window_writer&) = delete;

  // The job's number (the count handed over before it).
  uint64_t add(const Job& job) {
    if (threaded_ && !thread_.joinable()) {
      try {
        thread_ = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        threaded_ = false;
      }
    }
    if (!threaded_) {
      if (!run(job)) fail(handed_);
      return handed_++;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(job);
    }
    wake_.notify_one();
    return handed_++;
  }
  uint64_t handed() const { return handed_; }
  // Back when the jobs before number n are done.
  void wait_for(uint64_t n) {
    if (!threaded_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return done_count_ >= n; });
  }
  // The error of the first failed job of numbers [from, to), 0 for none
  // (after wait_for(to)).
  int error_in(uint64_t from, uint64_t to) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [n, err] : failures_)
      if (n >= from && n < to) return err ? err : EIO;
    return 0;
  }

 private:
  static bool run(const Job& job) {
    if (job.truncate) return ftruncate(job.fd, static_cast<off_t>(job.at)) == 0;
    if (job.data) return write_at(job.fd, job.data, job.size, job.at);
    static const unsigned char kZeros[65536] = {};
    for (uint64_t done = 0; done < job.size;) {
      uint64_t n = std::min<uint64_t>(job.size - done, sizeof kZeros);
      if (!write_at(job.fd, kZeros, n, job.at + done)) return false;
      done += n;
    }
    return true;
  }
  void fail(uint64_t n) {
    int err = errno;
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.emplace_back(n, err);
  }
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // (closing, every job done)
      Job job = jobs_.front();
      lock.unlock();
      bool ok = run(job);
      int err = errno;
      lock.lock();
      jobs_.pop_front();
      if (!ok) failures_.emplace_back(done_count_, err);
      ++done_count_;
      done_.notify_all();
    }
  }

  bool threaded_;
  uint64_t handed_ = 0;  // (the handing thread's own)
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;
  uint64_t done_count_ = 0;
  std::vector<std::pair<uint64_t, int>> failures_;  // job number, errno
  bool closing_ = false;
};

struct Final_link {
  ozmo* out;
  link_record* info;
  Link_state* st;
  bool relocatable;
  bool big;
  bool ok = true;
  // What a worker relocating input sections keeps to itself: the hash
  // entries of the file it relocated last, and whether it came to
  // something to report (the rest of its sections are made again, in
  // order, where the messages come as they would).
  struct Worker_view {
    const ozmo* hashes_file = nullptr;
    const std::vector<ozmo_link_hash_entry*>* hashes_found = nullptr;
    bool stopped = false;
  };
  const ozmo_elf32_arm_params* arm = nullptr;
  uint32_t tls_base = 0;
  uint32_t tls_start = 0;
  bool have_tls = false;
  std::vector<ozmo_symbol*> symtab;
  // Output relocations per output section: a final link's (--emit-relocs)
  // here, a relocatable output's with the output (kept_relocs).
  struct Out_relocs {
    ozmo_section* osec;
    std::vector<ozmo_reloc*> list;
  };
  std::vector<Out_relocs> out_relocs;
  std::vector<Link_output::Kept_relocs>& kept_lists() { return link_output(out)->kept_relocs; }
  const ozmo_section* list_section(size_t k) { return relocatable ? kept_lists()[k].osec : out_relocs[k].osec; }
  // Where an output section's list is in its vector (by the section's place
  // in the output's list; sections outside it by record), kNoList for none.
  static constexpr size_t kNoList = ~size_t(0);
  std::vector<size_t> relocs_at;
  std::unordered_map<const ozmo_section*, size_t> relocs_other;
  size_t* relocs_slot(const ozmo_section* osec, bool create) {
    if (osec->owner == out && osec->index < relocs_at.size()) {
      size_t* k = &relocs_at[osec->index];
      if (*k == kNoList || list_section(*k) == osec) return k;
    }
    if (!create) {
      auto it = relocs_other.find(osec);
      return it == relocs_other.end() ? nullptr : &it->second;
    }
    return &relocs_other.emplace(osec, kNoList).first->second;
  }
  // The place of osec's list, made at its first use.
  size_t list_of(ozmo_section* osec) {
    size_t* k = relocs_slot(osec, true);
    if (*k == kNoList) {
      if (relocatable) {
        *k = kept_lists().size();
        kept_lists().push_back(Link_output::Kept_relocs{osec, {}, {}, 0, 0});
      } else {
        *k = out_relocs.size();
        out_relocs.push_back(Out_relocs{osec, {}});
      }
    }
    return *k;
  }
  std::vector<ozmo_reloc*>& relocs_of(ozmo_section* osec) { return out_relocs[list_of(osec)].list; }
  // A relocatable output's list, made at its first use: sized from its input
  // when it has one (the input being read); the list of a section of many
  // inputs grows as their relocations come, since sizing it from all their
  // headers would fault every input's pages in once more.
  Link_output::Kept_relocs& kept_of(ozmo_section* osec) {
    Link_output::Kept_relocs& v = kept_lists()[list_of(osec)];
    if (!v.list) {
      v.list = std::make_unique<std::vector<Link_output::Kept_reloc>>();
      if (ozmo_section_link_orders(osec) && !ozmo_section_link_orders(osec)->next) v.list->reserve(expected_relocs(osec));
    }
    return v;
  }
  // A relocation of a relocatable output; false (the link failed) for a
  // slot that does not fit its record.
  bool keep(Link_output::Kept_relocs* kept, ozmo_symbol** slot, uint32_t place, unsigned type, int64_t addend) {
    if (!Link_output::Kept_reloc::fits(slot)) {
      report_error("%s: a kept relocation's symbol lies outside the addresses its record holds", out->filename);
      ozmo_set_error(ozmo_error_sorry);
      ok = false;
      return false;
    }
    kept->push(Link_output::Kept_reloc(slot, place, type), addend);
    return true;
  }
  // Records of a section after its stream's run (given it by a link
  // order of another section): the run comes back to the list before them.
  bool merge_kept(Link_output::Kept_relocs* kept) {
    if (!kept->in_stream) return true;
    const Link_output::Kept_reloc* run = link_output(out)->kept_records(kept->first, kept->in_stream);
    if (!run) {
      report_error("%s: cannot read the relocations of %s back: %s", out->filename, kept->osec->name, strerror(errno));
      return false;
    }
    kept->list->insert(kept->list->begin(), run, run + kept->in_stream);
    kept->in_stream = 0;
    return true;
  }
  // A relocatable output section's records, once it is made: to the end
  // of the output's stream of them (the scratch file), their room back.
  void seal_kept(const ozmo_section* osec) {
    size_t* k = osec ? relocs_slot(osec, false) : nullptr;
    if (!k || *k == kNoList) return;
    Link_output::Kept_relocs& kept = kept_lists()[*k];
    if (!kept.listed() || kept.in_stream) return;  // (a second run stays in the list)
    Link_output* lout = link_output(out);
    size_t n = kept.listed(), at = lout->kept_stream.size();
    if (at + n > UINT32_MAX) return;  // (the stream's places fit 32 bits: the rest stay in their lists)
    if (at + n > Link_output::Kept_stream::kChunk) spill_file();
    kept.first = static_cast<uint32_t>(at);
    if (!lout->kept_append(kept.list->data(), n)) {
      report_error("%s: cannot write the relocations of %s aside: %s", out->filename, osec->name, strerror(errno));
      ozmo_set_error(ozmo_error_system_call);
      ok = false;
      return;
    }
    kept.in_stream = static_cast<uint32_t>(n);
    kept.list.reset();
  }
  std::vector<ozmo_reloc*>* find_relocs(const ozmo_section* osec) {
    size_t* k = relocs_slot(osec, false);
    return k && *k != kNoList && !relocatable ? &out_relocs[*k].list : nullptr;
  }

  const link_callbacks_table* cb() const { return info->callbacks; }
  // An error the linker's callback reported: the link goes on (the linker
  // marks its output invalid); without callbacks the link fails.
  void reported_error() {
    if (!cb()) ok = false;
  }

  // A reference to a symbol with a link warning: reported once per file.
  void warn_reference(const ozmo_link_hash_entry* h, ozmo* abfd, ozmo_section* is, ozmo_vma address) {
    auto it = st->warnings.find(h);
    if (it == st->warnings.end() || !cb() || !cb()->on_link_warning) return;
    char key[32];
    snprintf(key, sizeof key, "%p", static_cast<const void*>(abfd));
    if (!st->warned.insert(std::string(key) + h->root.string).second) return;
    (void)is;
    (void)address;
    cb()->on_link_warning(info, it->second.c_str(), h->root.string, abfd, nullptr, 0);
  }

  void undefined(const char* name, ozmo* abfd, ozmo_section* sec, ozmo_vma address, bool weak, Worker_view* w) {
    if (weak) return;
    ozmo_unresolved_kind k = info->unresolved_syms_in_objects;
    if (k == RM_IGNORE) return;
    if (w) {
      w->stopped = true;  // (reported when made again in order)
      return;
    }
    if (info->ignore_hash && ozmo_hash_lookup(info->ignore_hash, name, false, false)) return;
    if (cb() && cb()->on_undefined_symbol) cb()->on_undefined_symbol(info, name, abfd, sec, address, k != RM_WARN);
    if (k != RM_WARN) reported_error();
  }

  // copy_contents for the batch: true when lo was taken into it (or
  // copies nothing).
  bool defer_contents(const ozmo_section* osec, ozmo_link_order* lo, unsigned char* buf) {
    ozmo_section* is = lo->u.indirect.section;
    if (!is || is->size == 0) return true;
    if (lo->offset + is->size > osec->size) {
      make_batch(buf);  // (reported in order)
      return false;
    }
    return defer(is, static_cast<size_t>(lo->offset), buf);
  }
  void copy_contents(ozmo_section* osec, ozmo_link_order* lo, unsigned char* buf) {
    ozmo_section* is = lo->u.indirect.section;
    if (!is || is->size == 0 || !input_fits(osec, lo)) return;
    copy_input(is, buf + lo->offset);
  }

  // Whether the input section of lo fits in its output section (reported
  // when it does not).
  bool input_fits(const ozmo_section* osec, const ozmo_link_order* lo) {
    const ozmo_section* is = lo->u.indirect.section;
    if (lo->offset + is->size <= osec->size) return true;
    report_error("%s: section %s does not fit in %s", is->owner->filename, is->name, osec->name);
    ozmo_set_error(ozmo_error_bad_value);
    ok = false;
    return false;
  }

  // The bytes of an input section, relocated, at dst.  On a worker (w),
  // only what shares_work let through comes here, and the section's copy
  // stops at anything to report.
  void copy_input(ozmo_section* is, unsigned char* dst, Worker_view* w = nullptr) {
    const Link_state::Exidx_edit* edit = st->exidx_edit(is);
    if (w) {
      // (as ozmo_get_section_contents reads them)
      if (is->contents) memcpy(dst, is->contents, static_cast<size_t>(is->size));
      else copy_input_bytes(is->owner, is->owner->in->data + is->filepos, is->size, dst);
    } else if (edit && edit->new_index.empty()) {
      // (a table that lost every entry: nothing of it is left)
    } else if (edit && (is->flags & OZMO_SEC_HAS_CONTENTS)) {
      // A table that lost merged entries: the kept ones, moved up.
      std::vector<unsigned char> whole(static_cast<size_t>(edit->original_size));
      ozmo_size kept_size = is->size;
      is->size = edit->original_size;  // read as the file holds it
      bool read = ozmo_get_section_contents(is->owner, is, whole.data(), 0, whole.size());
      is->size = kept_size;
      if (!read) {
        report_error("%s: cannot read section %s", is->owner->filename, is->name);
        ok = false;
        return;
      }
      const std::vector<int32_t>& to = edit->new_index;
      for (size_t k = 0; k < to.size() && 8 * k + 8 <= whole.size(); ++k)
        if (to[k] >= 0 && 8 * static_cast<uint64_t>(to[k]) + 8 <= is->size) memcpy(dst + 8 * to[k], &whole[8 * k], 8);
    } else if (is->flags & OZMO_SEC_HAS_CONTENTS) {
      if (is->contents && (is->flags & OZMO_SEC_IN_MEMORY)) memcpy(dst, is->contents, is->size);
      else if (!ozmo_get_section_contents(is->owner, is, dst, 0, is->size)) {
        memset(dst, 0, static_cast<size_t>(is->size));  // (not what a failed read left)
        report_error("%s: cannot read section %s", is->owner->filename, is->name);
        ok = false;
        return;
      }
    }
    relocate_section(is, dst, nullptr, nullptr, w);
    if (!w || !w->stopped) patch_code(is, dst, w);
  }

  // Branches the erratum scans pointed at veneers where no relocation
  // says so: their offsets change to the veneer's.
  void patch_code(ozmo_section* is, unsigned char* dst, Worker_view* w) {
    auto it = st->code_patches.find(is);
    if (it == st->code_patches.end() || relocatable) return;
    for (auto [offset, index] : it->second) {
      if (offset + 4 > is->size) continue;
      const Arm_stub& stub = st->stubs[index];
      uint32_t S = static_cast<uint32_t>(link_address_of(stub.section) + stub.offset);
      uint32_t P = static_cast<uint32_t>(link_address_of(is) + offset);
      if (stub.vfp_insn) {
        // ARM code: B<cond> to the veneer, the instruction's condition kept.
        int64_t off = int64_t(S) - (int64_t(P) + 8);
        if (off >= -(int64_t(1) << 25) && off < (int64_t(1) << 25)) {
          uint32_t insn = static_cast<uint32_t>(ozmo_get_32(out, dst + offset));
          ozmo_put_32(out, arm_insn::arm_branch(insn >> 28, static_cast<uint32_t>(off)), dst + offset);
          continue;
        }
      }
      uint32_t hi = static_cast<uint32_t>(ozmo_get_16(out, dst + offset)), lo = static_cast<uint32_t>(ozmo_get_16(out, dst + offset + 2));
      Thumb_branch kind = thumb_branch_kind(hi, lo);
      if (stub.split_ldm)  // the LDM becomes B.W to its veneer
        kind = Thumb_branch::b, hi = arm_insn::t32_first(arm_insn::t2_bw_j_clear), lo = arm_insn::t32_second(arm_insn::t2_bw_j_clear);
      if (stub.vfp_insn) kind = Thumb_branch::none;                          // out of reach (reported)
      // A Cortex-A8 veneer of a B<c>.W tests the condition itself: the branch
      // becomes B.W.  A BLX counts from its word-aligned PC.
      if (stub.a8_form == static_cast<uint8_t>(Thumb_branch::bcc))
        kind = Thumb_branch::b, hi = arm_insn::t32_first(arm_insn::t2_bw), lo = arm_insn::t32_second(arm_insn::t2_bw);
      int64_t distance = int64_t(S) - (int64_t(P) + 4);
      if (kind == Thumb_branch::blx) distance = (distance + 2) & ~int64_t(3);
      if (!thumb_branch_retarget(kind, &hi, &lo, distance)) {
        if (w) {
          w->stopped = true;
          return;
        }
        report_error("%s: the branch at %s+0x%lx cannot reach its erratum veneer", is->owner->filename, is->name,
                     static_cast<unsigned long>(offset));
        ozmo_set_error(ozmo_error_bad_value);
        ok = false;
        continue;
      }
      ozmo_put_16(out, hi, dst + offset);
      ozmo_put_16(out, lo, dst + offset + 2);
    }
  }

  // The relocations the inputs of an output section hold, as their files'
  // headers say: the output's list is sized once.
  static size_t expected_relocs(const ozmo_section* osec) {
    size_t n = 0;
    for (const ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
      if (lo->type != ozmo_indirect_link_order) {
        n += lo->type == ozmo_section_reloc_link_order || lo->type == ozmo_symbol_reloc_link_order;
        continue;
      }
      const ozmo_section* is = lo->u.indirect.section;
      if (!is || !is->owner) continue;
      const ozmo_internal* in = is->owner->in;
      unsigned k = is->rel_idx;
      if (!in->is_elf || !k || k >= in->shdrs.size() || !in->shdrs[k].sh_entsize) continue;
      const elf::Shdr sh = in->shdrs[k];
      n += static_cast<size_t>(std::min<uint64_t>(sh.sh_size, in->size) / sh.sh_entsize);
    }
    return n;
  }

  // The relocation list of the section being relocated (one buffer for all;
  // a relocatable output reads the records as they stand in the file, a
  // final link reads them once more for their last use here and keeps none
  // with the section).
  std::vector<ozmo_reloc*> read_buffer;
  // What every relocation starts from (the link's options), and the hash
  // entries of the file relocated last.
  Arm_reloc_args reloc_base;
  const ozmo* hashes_file = nullptr;
  const std::vector<ozmo_link_hash_entry*>* hashes_found = nullptr;
  void set_reloc_base() {
    if (arm) {
      reloc_base.target1_rel = arm->target1_is_rel != 0;
      const char* t2 = arm->target2_type ? arm->target2_type : "got-rel";
      reloc_base.target2 = strcmp(t2, "abs") == 0 ? 1 : strcmp(t2, "rel") == 0 ? 2 : 0;
      reloc_base.v4bx = arm->fix_v4bx;
    }
    reloc_base.have_tls = have_tls;
    reloc_base.tls_base = tls_base;
    reloc_base.tls_start = tls_start;
  }
  std::vector<elf::Rel> raw_buffer;
  std::vector<ozmo_reloc> reloc_store;
  // A relocatable link reads an input section's relocations, and its bytes
  // where it copies them, with pread (through a window, or straight into
  // the copy when large), not through the input's mapped pages.
  bool reads_by_descriptor(const ozmo_section* is) const {
    return is->owner->in && is->owner->in->is_elf && reads_input_by_descriptor(is->owner);
  }
  Input_window window;

  // Relocates an input section whose bytes are at view.
  // With view none (a relocatable output sharing the input's bytes), the
  // bytes are copied the first time a relocation changes them: the copy
  // goes to *copied, or becomes the output section's contents.
  // On a worker (w), the section's records are read in place and nothing
  // is reported: at anything else it stops (made again in order).
  void relocate_section(ozmo_section* is, unsigned char* view, const unsigned char* shared = nullptr,
                        const unsigned char** copied = nullptr, Worker_view* w = nullptr) {
    ozmo* abfd = is->owner;
    if (!(is->flags & OZMO_SEC_RELOC) || (abfd->flags & OZMO_LINKER_CREATED)) return;
    auto stop = [w] { w->stopped = true; };
    // (its section headers are still read where they are mapped)
    if (relocatable) link_output(out)->read_input(abfd);
    bool by_descriptor = reads_by_descriptor(is);
    std::vector<ozmo_reloc*>& rels = read_buffer;
    // A relocatable output takes each input relocation once into its own
    // record: the input's are not made canonical and cached.
    // So does a final link's section that is not loaded (debugging data):
    // nearly all of its relocations are words against sections of its own
    // file, each resolved once per file (see Quick_target).
    const bool quick = !relocatable && view && !(is->flags & OZMO_SEC_ALLOC) && !info->emit_relocs && !is->relocation &&
                       abfd->in->is_elf && ozmo_elf_get_machine(abfd) == elf::EM_ARM && !st->exidx_edit(is) &&
                       !st->branch_stubs.any_in(is);
    bool raw = (relocatable || quick) && abfd->in->is_elf;
    // A final link reads the records where they lie (see Rel_records).
    Rel_records recs;
    const bool in_place = !relocatable && link_rel_records(st, abfd, is, &recs);
    if (in_place) raw = false;
    else if (w) return stop();
    long count = in_place ? static_cast<long>(recs.count) : -1;
    if (!in_place && (!raw || ozmo_generic_link_read_symbols(abfd))) {
      raw = raw && abfd->out_symbols;  // (a file without symbols: its relocations name the reader's own)
      by_descriptor = by_descriptor && raw;
      count = raw           ? elf_raw_relocs(abfd, is, &raw_buffer, by_descriptor ? &window : nullptr)
              : relocatable ? link_read_relocs(abfd, is, &rels)
                            : link_read_relocs_once(abfd, is, &reloc_store, &rels);
    }
    if (count < 0) {
      report_error("%s: cannot read relocations of %s", abfd->filename, is->name);
      ok = false;
      return;
    }
    bool is_arm = ozmo_elf_get_machine(abfd) == elf::EM_ARM;
    ozmo_section* osec = is->output_section;
    // Relocatable output: the output section's relocations.
    Link_output::Kept_relocs* kept = nullptr;
    // The hash entries of the file's symbols.
    // (a file's sections mostly come one after another)
    const ozmo*& seen_file = w ? w->hashes_file : hashes_file;
    const std::vector<ozmo_link_hash_entry*>*& seen = w ? w->hashes_found : hashes_found;
    if (abfd != seen_file) {
      seen_file = abfd;
      seen = link_hashes_of(st, abfd);
    }
    const std::vector<ozmo_link_hash_entry*>* hashes = seen;
    const Link_state::Exidx_edit* edit = relocatable ? nullptr : st->exidx_edit(is);
    ozmo_reloc moved;
    const Arm_reloc_args& base = reloc_base;
    ozmo_vma place = link_address_of(is);
    // Relocatable output: where relocations against a section's own symbol
    // go, for the last target sections seen (a section's relocations name
    // few sections, many times each).
    struct Section_target {
      const ozmo_section* section = nullptr;
      bool gone = false;
      ozmo_symbol** slot = nullptr;
      int32_t delta = 0;
    };
    Section_target memo[8];
    // (the sizer's veneers are by section: most sections have none)
    const bool has_stubs = !relocatable && st->branch_stubs.any_in(is);
    if (in_place) link_fetch_targets(abfd, hashes, recs);
    else if (!relocatable && !raw) link_fetch_targets(abfd, hashes, rels, count);
    std::vector<Quick_target>* targets = nullptr;
    if (quick && (raw || in_place)) {
      if (!w) {
        targets = &quick_targets[abfd];
      } else if (auto it = quick_targets.find(abfd); it != quick_targets.end()) {
        targets = &it->second;  // (made by shares_work: this file is this worker's alone)
      } else {
        return stop();
      }
    }
    if (targets && targets->size() < abfd->symcount + 1) targets->resize(abfd->symcount + 1);
    ozmo_reloc record{};
    for (long i = 0; i < count; ++i) {
      elf::Rel e_here{};
      if (in_place && targets)
        e_here = {recs.offset(static_cast<uint32_t>(i)), recs.sym(static_cast<uint32_t>(i)),
                  recs.type(static_cast<uint32_t>(i)), 0};
      const elf::Rel& e_now = in_place ? e_here : targets ? raw_buffer[static_cast<size_t>(i)] : e_here;
      if (targets && word_against_section(e_now, is, view, hashes, *targets)) continue;
      ozmo_reloc* r = &record;
      if (in_place) {
        if (w && !arm_howto_for_type(recs.type(static_cast<uint32_t>(i)))) return stop();  // (the generic one is made on first use)
        link_rel_at(abfd, recs, static_cast<uint32_t>(i), r);
      } else if (raw) {
        const elf::Rel& e = raw_buffer[static_cast<size_t>(i)];
        record.address = e.r_offset;
        record.addend = static_cast<ozmo_vma>(e.r_addend);
        record.symbol_slot = e.r_sym ? &abfd->out_symbols[e.r_sym - 1] : ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr);
        record.howto = elf_reloc_howto(abfd, e.r_type);
      } else {
        r = rels[static_cast<size_t>(i)];
      }
      if (!r->howto) continue;
      unsigned type = r->howto->type;
      if (edit) {
        // The entry's place after the merge, or none when it was merged away.
        size_t k = static_cast<size_t>(r->address / 8);
        if (k >= edit->new_index.size() || edit->new_index[k] < 0) continue;
        moved = *r;
        moved.address = 8 * static_cast<ozmo_vma>(edit->new_index[k]) + r->address % 8;
        r = &moved;
      }
      if (r->address > is->size || is->size - r->address < r->howto->size) {
        if (w) return stop();
        if (cb() && cb()->on_dangerous_reloc)
          cb()->on_dangerous_reloc(info, "relocation lies outside its section", abfd, is, r->address);
        reported_error();
        continue;
      }
      if (targets && type == elf::R_ARM_ABS32) {
        uint32_t k = e_now.r_sym;
        Quick_target& q = (*targets)[k < targets->size() ? k : 0];
        if (q.state == Quick_target::unknown) q = quick_target(hashes, abfd, r->symbol_slot);
        if (q.state != Quick_target::other) {
          Arm_reloc_args a = base;
          a.P = static_cast<uint32_t>(place + r->address);
          a.S = q.state == Quick_target::merged ? merged_target(type, (*r->symbol_slot)->section, view + r->address, q.S)
                                                : q.S;
          a.thumb_target = q.thumb;
          applied(arm_apply_reloc(type, view + r->address, big, a), nullptr, (*r->symbol_slot)->name, r, is, w);
          if (w && w->stopped) return;
          continue;
        }
      }
      ozmo_symbol* y = r->symbol_slot ? *r->symbol_slot : nullptr;
      ozmo_link_hash_entry* h = link_hash_in(hashes, abfd, r->symbol_slot);
      Arm_reloc_args a = base;
      a.P = static_cast<uint32_t>(place + r->address);
      if (relocatable) {
        if (!kept) kept = &kept_of(osec);
        ozmo_symbol** slot = r->symbol_slot;
        if (h) {
          if (!h->output_slot) continue;  // a symbol not output
          slot = h->output_slot;
        } else if (y && (y->flags & OZMO_SYM_SECTION_SYM) && !ozmo_is_const_section(y->section)) {
          ozmo_section* ts = y->section;
          Section_target& m = memo[(reinterpret_cast<uintptr_t>(ts) >> 3) * 0x9e3779b97f4a7c15ull >> 61];
          if (m.section != ts) {
            m.section = ts;
            m.gone = link_discarded(ts);
            m.slot = m.gone                                        ? ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr)
                     : ozmo_is_const_section(ts->output_section) ? ozmo_section_symbol_ptr_ptr(ts->output_section)
                                                                 : Link_output::Kept_reloc::section_slot(ts->output_section);
            m.delta = m.gone ? 0 : static_cast<int32_t>(ts->output_offset);
          }
          slot = m.slot;
          if (!m.gone) {
            a.adjust_only = true;
            a.delta = m.delta;
            if (a.delta && is_arm) {
              if (!view) {
                view = copied ? copy_room(is->size)
                              : static_cast<unsigned char*>(ozmo_alloc(out, static_cast<size_t>(is->size)));
                if (by_descriptor && is->size >= kPreadPiece)
                  copy_input_bytes(abfd, shared, is->size, view);
                else
                  memcpy(view, by_descriptor ? window.bytes(abfd, shared, is->size) : shared, static_cast<size_t>(is->size));
                if (copied) *copied = view;
                else osec->contents = view;
              }
              arm_apply_reloc(type, view + r->address, big, a);
            }
          }
        }
        name_in_output(slot);
        if (!keep(kept, slot, static_cast<uint32_t>(r->address + is->output_offset), type,  // its place in the output section
                  static_cast<int64_t>(r->addend)))
          return;
        continue;
      }
      const char* name = h ? h->root.string : y ? y->name : "";
      if (h && !st->warnings.empty()) warn_reference(h, abfd, is, r->address);
      // The symbol's address.
      Link_target t = link_resolve(h, y, st);
      a.S = t.S;
      if (!h && y && (y->flags & OZMO_SYM_SECTION_SYM) && (y->section->flags & OZMO_SEC_MERGE) && !st->merged.empty())
        a.S = merged_target(type, y->section, view + r->address, a.S);
      a.thumb_target = t.thumb;
      a.weak_undefined = t.kind == Link_target::weak_undefined;
      if (t.kind == Link_target::defined && h && h->type == ozmo_link_hash_undefined && h->plt_offset >= 0) {
        // Called through the PLT, still undefined in the link (a shared output's import).
        undefined(name, abfd, is, r->address, false, w);
      } else if (t.kind == Link_target::undefined) {
        undefined(name, abfd, is, r->address, false, w);
        a.weak_undefined = true;
      } else if (t.kind == Link_target::common) {
        if (w) return stop();
        report_error("%s: common symbol `%s' was not allocated", abfd->filename, name);
        ok = false;
      }
      if (w && w->stopped) return;
      // A branch that the stub sizer gave a veneer goes there.
      if (const Arm_stub* stub = has_stubs ? find_arm_stub(st, is, r->address) : nullptr) {
        a.S = static_cast<uint32_t>(link_address_of(stub->section) + stub->offset);
        a.thumb_target = stub->thumb;
        a.weak_undefined = false;
        a.to_veneer = true;
      }
      if (!is_arm) {
        if (w) return stop();
        report_error("%s: relocating objects of this machine is not supported yet", abfd->filename);
        ozmo_set_error(ozmo_error_sorry);
        ok = false;
        return;
      }
      if (!dyn_relocate(info, is, r->address, type, h, y, &a)) {
        if (w) return stop();
        reported_error();
        continue;
      }
      Arm_reloc_result res = arm_apply_reloc(type, view + r->address, big, a);
      if (info->emit_relocs) keep_applied(r, is, h, y);
      applied(res, h, name, r, is, w);
      if (w && w->stopped) return;
    }
  }

  // What applying relocation r of is gave: reported unless it applied.
  void applied(Arm_reloc_result res, ozmo_link_hash_entry* h, const char* name, const ozmo_reloc* r,
               ozmo_section* is, Worker_view* w) {
    ozmo* abfd = is->owner;
    unsigned type = r->howto->type;
    if (res != arm_ok && w) {
      w->stopped = true;
      return;
    }
    switch (res) {
      case arm_ok:
        break;
      case arm_overflow:
        if (cb() && cb()->reloc_overflow) cb()->reloc_overflow(info, h, name, r->howto->name, 0, abfd, is, r->address);
        reported_error();
        break;
      case arm_needs_stub: {
        // No veneer was sized for it (the stub sizer did not run).
        std::string m = std::string("a branch to `") + name + "' needs a veneer";
        if (cb() && cb()->on_dangerous_reloc) cb()->on_dangerous_reloc(info, m.c_str(), abfd, is, r->address);
        reported_error();
        break;
      }
      case arm_unsupported:
      case arm_bad: {
        std::string m = std::string(res == arm_bad ? "cannot apply " : "unsupported relocation ") + r->howto->name;
        if (res == arm_unsupported && (type == elf::R_ARM_TLS_CALL || type == elf::R_ARM_THM_TLS_CALL))
          m += " (no TLS descriptor was made for it)";
        else if (res == arm_unsupported && arm_reloc_needs_got(type)) m += " (no GOT entry was made for it)";
        if (cb() && cb()->on_dangerous_reloc) cb()->on_dangerous_reloc(info, m.c_str(), abfd, is, r->address);
        reported_error();
        break;
      }
    }
  }

  // A final link's debugging sections relocate words against the sections
  // of their own file, over and over, one output section after another:
  // what each symbol of a file means to such a word is found once, the
  // first time, and kept by symbol index (the file's records are not read
  // again for every section).
  struct Quick_target {
    enum : uint8_t { unknown, word, merged, other } state = unknown;
    bool thumb = false;
    uint32_t S = 0;
  };
  std::unordered_map<const ozmo*, std::vector<Quick_target>> quick_targets;
  // A section symbol of a kept section is a word's plain target: its
  // address, or in a merged section the new place of the entry the addend
  // names.  Anything else goes the whole way.
  Quick_target quick_target(const std::vector<ozmo_link_hash_entry*>* hashes, ozmo* abfd, ozmo_symbol** slot) {
    Quick_target q;
    q.state = Quick_target::other;
    const ozmo_symbol* y = slot ? *slot : nullptr;
    if (!y || link_hash_in(hashes, abfd, slot) || !(y->flags & OZMO_SYM_SECTION_SYM)) return q;
    const ozmo_section* ys = y->section;
    if (ozmo_is_const_section(ys) || link_discarded(ys)) return q;
    q.state = (ys->flags & OZMO_SEC_MERGE) && !st->merged.empty() ? Quick_target::merged : Quick_target::word;
    q.S = static_cast<uint32_t>(link_address_of(ys) + y->value);
    q.thumb = (y->elf.target_internal & 3) == 1;
    return q;
  }

  // A word of a debugging section (relocate_section's quick way) against
  // a section of its own file, the most common relocation of a link,
  // applied at once: S + A, with the Thumb bit of the target.  False for
  // any other, which goes the whole way.
  bool word_against_section(const elf::Rel& e, const ozmo_section* is, unsigned char* view,
                            const std::vector<ozmo_link_hash_entry*>* hashes, std::vector<Quick_target>& targets) {
    if (e.r_type != elf::R_ARM_ABS32 || e.r_offset > is->size || is->size - e.r_offset < 4) return false;
    ozmo* abfd = is->owner;
    ozmo_symbol** slot = e.r_sym ? &abfd->out_symbols[e.r_sym - 1] : ozmo_section_symbol_ptr_ptr(ozmo_abs_section_ptr);
    Quick_target& q = targets[e.r_sym < targets.size() ? e.r_sym : 0];
    if (q.state == Quick_target::unknown) q = quick_target(hashes, abfd, slot);
    if (q.state != Quick_target::word && q.state != Quick_target::merged) return false;
    unsigned char* p = view + e.r_offset;
    uint32_t S = q.state == Quick_target::merged ? merged_target(elf::R_ARM_ABS32, (*slot)->section, p, q.S) : q.S;
    const elf::Byte_order order{big};
    order.w32(p, (S + order.r32(p)) | (q.thumb ? 1u : 0u));
    return true;
  }

  // A relocation against a merged section's own symbol: its in-place
  // addend is the offset of the entry it means, which moved; the symbol's
  // address is made such that with the addend it gives the entry's new
  // address.
  uint32_t merged_target(unsigned type, const ozmo_section* s, const unsigned char* place, uint32_t S) {
    ozmo_section* to;
    ozmo_vma at;
    int32_t A = arm_branch_addend(type, place, big);  // (any field's in-place addend)
    if (A < 0 || !link_merged_place(st, s, static_cast<ozmo_vma>(A), &to, &at)) return S;
    return static_cast<uint32_t>(link_address_of(to) + at - static_cast<ozmo_vma>(A));
  }

  // --emit-relocs in a final link: a relocation is kept at its place in the
  // output section, against the symbol the output's table holds for it or,
  // when that symbol is not written, the section symbol of where it is
  // defined (none for an undefined or absolute one).  Its addend is what
  // was applied in place.
  std::unordered_set<const ozmo_symbol*> written;
  void keep_applied(const ozmo_reloc* r, ozmo_section* is, const ozmo_link_hash_entry* h, ozmo_symbol* y) {
    ozmo_symbol** slot = nullptr;
    if (!symtab.empty()) {
      const ozmo_section* ts = nullptr;
      if (h) {
        if (h->output_slot && written.count(*h->output_slot)) slot = h->output_slot;
        else if (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) ts = h->u.def.section;
      } else if (y) {
        if (!(y->flags & OZMO_SYM_SECTION_SYM) && written.count(y)) slot = r->symbol_slot;
        else ts = y->section;
      }
      if (!slot && ts && !ozmo_is_const_section(ts) && !link_discarded(ts)) slot = section_symbol_slot(ts->output_section);
    }
    ozmo_reloc* o = static_cast<ozmo_reloc*>(ozmo_zalloc(out, sizeof(ozmo_reloc)));
    o->address = r->address + is->output_offset;
    o->howto = r->howto;
    o->addend = r->addend;
    o->symbol_slot = slot;
    relocs_of(is->output_section).push_back(o);
  }

  void link_order_reloc(ozmo_section* osec, ozmo_link_order* lo, unsigned char* buf) {
    ozmo_link_order_reloc* lr = lo->u.reloc.p;
    if (!lr) return;
    const ozmo_reloc_howto* howto = ozmo_reloc_type_lookup(out, lr->reloc);
    if (!howto) {
      report_error("%s: relocation %s is not supported", out->filename, ozmo_get_reloc_code_name(lr->reloc));
      ok = false;
      return;
    }
    ozmo_symbol** slot = nullptr;
    uint32_t S = 0;
    ozmo_vma addend = lr->addend;
    if (lo->type == ozmo_section_reloc_link_order) {
      ozmo_section* s = lr->u.section;
      slot = section_symbol_slot(s);
      S = static_cast<uint32_t>(s->vma);
    } else {
      ozmo_link_hash_entry* h = ozmo_link_hash_lookup(info->hash, lr->u.name, false, false, true);
      if (h && (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak)) {
        S = static_cast<uint32_t>(link_address_of(h->u.def.section) + h->u.def.value);
      } else if (!relocatable) {
        undefined(lr->u.name, out, osec, lo->offset, h && h->type == ozmo_link_hash_undefweak, nullptr);
      }
      if (relocatable && h && h->output_slot) slot = h->output_slot;
    }
    unsigned char* p = buf ? buf + lo->offset : nullptr;
    if (relocatable) {
      if (!slot) return;
      name_in_output(slot);
      // The addend goes in place (REL).
      if (p && howto->size == 4) ozmo_put_32(out, addend, p);
      keep(&kept_of(osec), slot, static_cast<uint32_t>(lo->offset), howto->type, 0);
      return;
    }
    if (!p) return;
    uint64_t v = S + addend;
    if (howto->pc_relative) v -= osec->vma + lo->offset;
    switch (howto->size) {
      case 1: p[0] = static_cast<unsigned char>(v); break;
      case 2: ozmo_put_16(out, v, p); break;
      case 4: ozmo_put_32(out, v, p); break;
      case 8: ozmo_put_64(out, v, p); break;
      default: break;
    }
  }

  // The exception index table of an executable must be in address order of
  // the functions it covers; its entries are place-relative, so a moved
  // entry is encoded again for its new place.
  void sort_exidx(ozmo_section* osec) {
    struct Entry {
      uint32_t fn;
      uint32_t second;
      uint32_t table;  // the second word's target when it is place-relative
      bool relative;
      size_t old;      // its place before sorting
    };
    size_t n = static_cast<size_t>(osec->size / 8);
    unsigned char* p = osec->contents;
    auto r32 = [&](const unsigned char* q) { return static_cast<uint32_t>(ozmo_get_32(out, q)); };
    auto prel31 = [](uint32_t w) { return static_cast<int64_t>(static_cast<int32_t>(w << 1) >> 1); };
    std::vector<Entry> v(n);
    bool sorted = true;
    for (size_t k = 0; k < n; ++k) {
      uint64_t at = osec->vma + k * 8;
      uint32_t w0 = r32(p + k * 8), w1 = r32(p + k * 8 + 4);
      v[k].fn = static_cast<uint32_t>(at + static_cast<uint64_t>(prel31(w0)));
      v[k].second = w1;
      v[k].old = k;
      v[k].relative = w1 != 1 && !(w1 & 0x80000000u);
      if (v[k].relative) v[k].table = static_cast<uint32_t>(at + 4 + static_cast<uint64_t>(prel31(w1)));
      if (k && v[k].fn < v[k - 1].fn) sorted = false;
    }
    if (sorted) return;
    std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.fn < b.fn; });
    for (size_t k = 0; k < n; ++k) {
      uint32_t at = static_cast<uint32_t>(osec->vma + k * 8);
      ozmo_put_32(out, (v[k].fn - at) & 0x7fffffffu, p + k * 8);
      uint32_t w1 = v[k].relative ? (v[k].table - at - 4) & 0x7fffffffu : v[k].second;
      ozmo_put_32(out, w1, p + k * 8 + 4);
    }
    // Kept relocations (--emit-relocs) move with their entries.
    std::vector<ozmo_reloc*>* kept = find_relocs(osec);
    if (!kept) return;
    std::vector<size_t> now(n);
    for (size_t k = 0; k < n; ++k) now[v[k].old] = k;
    for (ozmo_reloc* o : *kept)
      if (o->address / 8 < n) o->address = now[static_cast<size_t>(o->address / 8)] * 8 + o->address % 8;
  }

  // --be8: a big-endian program keeps its instructions in little-endian
  // order and its data big-endian.  The inputs' mapping symbols say where
  // ARM code ($a: words swapped), Thumb code ($t: halfwords swapped) and
  // data ($d: kept) lie in each code section; before the first of them a
  // section holds ARM code.
  bool be8 = false;
  Code_marks code_maps;
  void swap_instructions(ozmo_section* osec) {
    for (ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
      if (lo->type != ozmo_indirect_link_order || !lo->u.indirect.section) continue;
      const ozmo_section* is = lo->u.indirect.section;
      if (!(is->flags & OZMO_SEC_HAS_CONTENTS) || lo->offset > osec->size) continue;
      if (st->stub_file && is->owner == st->stub_file) continue;  // veneers are written in the code's order
      ozmo_size size = std::min<ozmo_size>(is->size, osec->size - lo->offset);
      unsigned char* p = osec->contents + lo->offset;
      auto it = code_maps.find(is);
      static const std::vector<std::pair<ozmo_vma, char>> none;
      const std::vector<std::pair<ozmo_vma, char>>& marks = it == code_maps.end() ? none : it->second;
      char kind = 'a';
      ozmo_vma start = 0;
      for (size_t k = 0; k <= marks.size(); ++k) {
        ozmo_vma end = k < marks.size() ? std::min<ozmo_vma>(marks[k].first, size) : size;
        if (kind == 'a')
          for (ozmo_vma a = (start + 3) & ~ozmo_vma(3); a + 4 <= end; a += 4) {
            std::swap(p[a], p[a + 3]);
            std::swap(p[a + 1], p[a + 2]);
          }
        else if (kind == 't')
          for (ozmo_vma a = (start + 1) & ~ozmo_vma(1); a + 2 <= end; a += 2) std::swap(p[a], p[a + 1]);
        if (k < marks.size()) {
          kind = marks[k].second;
          start = std::max(start, end);
        }
      }
    }
  }

  // An output section that is exactly one input section whose bytes need
  // no change (no relocations, or a relocatable output that only moves
  // addends when it must) takes the input's bytes as they are read.
  bool share_input(ozmo_section* osec) {
    ozmo_link_order* lo = ozmo_section_link_orders(osec);
    if (!lo || lo->next || lo->type != ozmo_indirect_link_order || lo->offset != 0) return false;
    ozmo_section* is = lo->u.indirect.section;
    if (!is || is->size != osec->size || lo->size != is->size || !(is->flags & OZMO_SEC_HAS_CONTENTS) ||
        is->compress_status != COMPRESS_SECTION_NONE || (is->flags & OZMO_SEC_IN_MEMORY) || is->contents)
      return false;
    bool relocs = (is->flags & OZMO_SEC_RELOC) && !(is->owner->flags & OZMO_LINKER_CREATED);
    if (relocs && !relocatable) return false;
    if (be8 && (osec->flags & OZMO_SEC_CODE)) return false;  // its instructions are swapped in place
    if (st->code_patches.count(is)) return false;             // veneers are patched in
    if (!relocatable && is_exidx(osec)) return false;  // sorted in place later
    const unsigned char* raw = nullptr;
    uint64_t n = 0;
    if (!raw_section_bytes(is->owner, is, &raw, &n) || !raw || n != is->size) return false;
    osec->contents = const_cast<unsigned char*>(raw);  // never written through
    osec->flags |= OZMO_SEC_IN_MEMORY;
    if (relocs) relocate_section(is, nullptr, raw);
    return true;
  }

  // A relocatable output section of several inputs takes their bytes where
  // they are, as share_input does for one: the writer puts them out piece
  // by piece (the gaps as zeros), and an input whose bytes a relocation
  // changes gets its own copy.
  bool gather_inputs(ozmo_section* osec) {
    if (!relocatable || (out->flags & OZMO_COMPRESS)) return false;
    std::vector<Link_output::Gathered_piece> pieces;
    ozmo_size end = 0;
    for (ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
      ozmo_section* is = lo->type == ozmo_indirect_link_order ? lo->u.indirect.section : nullptr;
      if (!is || lo->offset < end || lo->size != is->size || !(is->flags & OZMO_SEC_HAS_CONTENTS) ||
          is->compress_status != COMPRESS_SECTION_NONE || (is->flags & OZMO_SEC_IN_MEMORY) || is->contents)
        return false;
      end = lo->offset + lo->size;
      if (end > osec->size) return false;
      const unsigned char* raw = nullptr;
      uint64_t n = 0;
      if (is->size && (!raw_section_bytes(is->owner, is, &raw, &n) || !raw || n != is->size)) return false;
      if (is->size) pieces.push_back({lo->offset, raw, is->size, is->owner});
    }
    size_t k = 0;
    for (ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
      ozmo_section* is = lo->u.indirect.section;
      if (!is->size) continue;
      Link_output::Gathered_piece& p = pieces[k++];
      relocate_section(is, nullptr, p.data, &p.data);
      if (!copies.empty() && p.data >= copies.data() && p.data < copies.data() + copies.size())
        staged.emplace_back(&p, static_cast<size_t>(p.data - copies.data()));
    }
    flush_copies();
    link_output(out)->gathered.push_back({osec, std::move(pieces)});
    return true;
  }

  // The copies of gathered inputs whose bytes relocations changed are
  // made in one buffer and go from there to the scratch file, a megabyte at
  // a time (a relocatable link copies most of its debugging sections);
  // those larger than that, and all without a scratch file, stay in memory.
  static constexpr size_t kCopies = size_t(1) << 20;
  std::vector<unsigned char> copies;
  std::vector<std::pair<Link_output::Gathered_piece*, size_t>> staged;  // the pieces in copies, and where
  unsigned char* copy_room(ozmo_size n) {
    if (n > kCopies || spill_file() < 0) return static_cast<unsigned char*>(ozmo_alloc(out, static_cast<size_t>(n)));
    if (copies.size() + n > kCopies) flush_copies();
    if (copies.capacity() < kCopies) copies.reserve(kCopies);  // (never moves once made)
    size_t at = copies.size();
    copies.resize(at + static_cast<size_t>(n));
    return copies.data() + at;
  }
  void flush_copies() {
    if (copies.empty()) return;
    Link_output* lout = link_output(out);
    if (!write_at(lout->spill_fd, copies.data(), copies.size(), lout->spill_size)) {
      report_error("%s: cannot write copies of sections aside: %s", out->filename, strerror(errno));
      ozmo_set_error(ozmo_error_system_call);
      ok = false;
    }
    for (auto [p, at] : staged) {
      p->spilled = lout->spill_size + at;
      p->data = nullptr;
    }
    lout->spill_size += copies.size();
    copies.clear();
    staged.clear();
  }

  // Zeros the bytes of a new contents buffer that no link order covers, and
  // those of link orders that may leave bytes unwritten.
  void zero_gaps(ozmo_section* osec) {
    unsigned char* buf = osec->contents;
    ozmo_size pos = 0, size = osec->size;
    for (ozmo_link_order* lo = ozmo_section_link_orders(osec); lo && lo->next; lo = lo->next)
      if (lo->next->offset < lo->offset) {
        memset(buf, 0, size);  // out of order: no gap walk
        return;
      }
    for (ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
      ozmo_size start = std::min(lo->offset, size), end = std::min(lo->offset + lo->size, size);
      bool writes_all = lo->type == ozmo_data_link_order ||
                        (lo->type == ozmo_indirect_link_order && lo->u.indirect.section &&
                         (lo->u.indirect.section->flags & OZMO_SEC_HAS_CONTENTS) &&
                         lo->u.indirect.section->size == lo->size);
      if (start > pos) memset(buf + pos, 0, start - pos);
      if (!writes_all && end > start) memset(buf + start, 0, end - start);
      pos = std::max(pos, end);
    }
    if (pos < size) memset(buf + pos, 0, size - pos);
  }

  void fill_data(ozmo_section* osec, ozmo_link_order* lo, unsigned char* buf) {
    if (!buf || lo->offset > osec->size) return;
    fill_data_at(lo, buf + lo->offset, std::min<ozmo_size>(lo->size, osec->size - lo->offset));
  }
  // The first n bytes of a data link order's fill at dst.
  static void fill_data_at(const ozmo_link_order* lo, unsigned char* dst, ozmo_size n) {
    unsigned len = lo->u.data.size;
    if (!len || !lo->u.data.contents) {
      memset(dst, 0, n);
      return;
    }
    for (ozmo_size i = 0; i < n; ++i) dst[i] = lo->u.data.contents[i % len];
  }

  // A relocatable output's symbols that -x, -X or --retain-symbols-file
  // leave out: one that a kept relocation names is written after all.
  std::unordered_set<const ozmo_symbol*> left_out;
  void name_in_output(ozmo_symbol** slot) {
    if (!left_out.empty() && slot && *slot && left_out.erase(*slot)) symtab.push_back(*slot);
  }

  bool keep_symbol(const char* name, bool local) {
    if (info->strip == strip_all) return false;
    if (info->keep_hash) return ozmo_hash_lookup(info->keep_hash, name, false, false) != nullptr;
    if (local && info->discard == discard_all) return false;
    if (local && info->discard == discard_l && strncmp(name, ".L", 2) == 0) return false;
    return true;
  }

  // A global whose output symbol would be its defining input symbol as it
  // stands (the same name, place, binding, type, size and visibility) is
  // written from that symbol through the input's own slot: most of a
  // link's globals need no record of the output's.  The slots of the
  // candidates wait in the entries' output slots until make_global.
  // The files are looked through on the link's threads: an entry defined
  // in a section of a file is that file's alone, and those defined in an
  // absolute section (which symbols of several files may name) are set
  // after, in the order of the files.
  void find_defining_symbols() {
    std::vector<ozmo*> files;
    for (ozmo* f = info->input_ozmos; f; f = f->link_next) files.push_back(f);
    std::vector<std::vector<size_t>> shared(files.size());  // by file, its symbols of such entries
    auto candidate = [&](ozmo* f, size_t i) {
      ozmo_link_hash_entry* h = (*link_hashes_of(st, f))[i];
      const ozmo_symbol* y = f->out_symbols[i];
      return h && y && (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) &&
             h->u.def.section == y->section && h->u.def.value == y->value;
    };
    auto find_in = [&](size_t k) {
      ozmo* f = files[k];
      const std::vector<ozmo_link_hash_entry*>* hashes = link_hashes_of(st, f);
      if (!hashes || !f->out_symbols) return;
      for (size_t i = 0; i < hashes->size() && i < f->symcount; ++i) {
        if (!candidate(f, i)) continue;
        if (ozmo_is_const_section(f->out_symbols[i]->section)) shared[k].push_back(i);
        else (*hashes)[i]->output_slot = &f->out_symbols[i];
      }
    };
    if (Work_pool* p = files.size() > 1 ? link_pool(st) : nullptr) p->run(files.size(), find_in);
    else for (size_t k = 0; k < files.size(); ++k) find_in(k);
    for (size_t k = 0; k < files.size(); ++k)
      for (size_t i : shared[k]) (*link_hashes_of(st, files[k]))[i]->output_slot = &files[k]->out_symbols[i];
  }
  // (b's common alignment is b_alignment: b is not yet a record of its file)
  static bool same_symbol(const ozmo_symbol& a, const ozmo_symbol& b, ozmo_size b_alignment) {
    return a.section == b.section && a.value == b.value && a.flags == b.flags && a.elf.st_info == b.elf.st_info &&
           a.elf.st_other == b.elf.st_other && a.elf.size == b.elf.size &&
           a.elf.target_internal == b.elf.target_internal && ozmo_symbol_common_alignment(&a) == b_alignment &&
           strcmp(a.name, b.name) == 0;
  }

  // The globals' output symbols, in the table's order.  What each one is
  // (and whether its defining input symbol stands for it) is found on the
  // link's threads first; the output's records are made and listed in
  // order after.
  enum class Global_kind : uint8_t { none, defining, made };
  void make_globals() {
    find_defining_symbols();
    // (the entries in the order of a walk of the table)
    std::vector<std::vector<ozmo_link_hash_entry*>> pieces(link_hash_pieces(info->hash));
    link_hash_each(st, info->hash, [&](size_t k, ozmo_link_hash_entry* h) { pieces[k].push_back(h); });
    size_t count = 0;
    for (const auto& p : pieces) count += p.size();
    std::vector<ozmo_link_hash_entry*> entries;
    entries.reserve(count);
    for (auto& p : pieces) {
      entries.insert(entries.end(), p.begin(), p.end());
      std::vector<ozmo_link_hash_entry*>().swap(p);
    }
    std::vector<Global_kind> kinds(entries.size());
    constexpr size_t kPiece = 2048;
    const size_t npieces = (entries.size() + kPiece - 1) / kPiece;
    std::vector<size_t> made_in(npieces);  // by piece, its entries of kind made
    auto find_kinds = [&](size_t i) {
      size_t made_here = 0;
      for (size_t k = i * kPiece, to = std::min(entries.size(), (i + 1) * kPiece); k < to; ++k) {
        ozmo_symbol made;
        ozmo_size alignment;
        bool local;
        ozmo_link_hash_entry* h = entries[k];
        kinds[k] = !global_of(h, &made, &alignment, &local) ? Global_kind::none
                   : h->output_slot && same_symbol(**h->output_slot, made, alignment) ? Global_kind::defining
                                                                                      : Global_kind::made;
        made_here += kinds[k] == Global_kind::made;
      }
      made_in[i] = made_here;
    };
    Work_pool* pool = npieces > 1 ? link_pool(st) : nullptr;
    if (pool) pool->run(npieces, find_kinds);
    else for (size_t i = 0; i < npieces; ++i) find_kinds(i);
    // The records of the made symbols and their slots are taken at once and
    // shared out to the pieces in order; each entry's symbol and what
    // becomes of it are kept by its place in the walk (in memory of this
    // thread's), and the symbols are listed in that order after.
    size_t nmade = 0;
    for (size_t& n : made_in) {
      size_t first = nmade;
      nmade += n;
      n = first;
    }
    Made_globals made{};
    if (nmade) {
      made.symbols = static_cast<ozmo_symbol*>(ozmo_alloc(out, nmade * sizeof(ozmo_symbol)));
      made.slots = static_cast<ozmo_symbol**>(ozmo_alloc(out, nmade * sizeof(ozmo_symbol*)));
    }
    std::vector<ozmo_symbol*> symbols(entries.size());
    std::vector<uint8_t> fates(entries.size());
    auto make_piece = [&](size_t i) {
      size_t next = made_in[i];
      for (size_t k = i * kPiece, to = std::min(entries.size(), (i + 1) * kPiece); k < to; ++k)
        fates[k] = make_global(entries[k], kinds[k], made, &next, &symbols[k]);
    };
    if (pool) pool->run(npieces, make_piece);
    else for (size_t i = 0; i < npieces; ++i) make_piece(i);
    for (size_t k = 0; k < entries.size(); ++k) {
      if (!fates[k]) continue;
      ozmo_symbol* y = symbols[k];
      if (fates[k] & kFateCommon) ozmo_set_symbol_common_alignment(y, ozmo_size(1) << entries[k]->u.c.alignment_power);
      if (fates[k] & kFateKept) symtab.push_back(y);
      else if (fates[k] & kFateLeftOut) left_out.insert(y);
    }
  }

  bool local_in_output(const ozmo_link_hash_entry* h) const {
    return h->forced_local ||
           (!relocatable && ((h->other & 3) == elf::STV_HIDDEN || (h->other & 3) == elf::STV_INTERNAL));
  }
  // The output symbol of h as it stands (in *made, its common alignment
  // and whether it is local beside it); false for an entry that has none.
  bool global_of(const ozmo_link_hash_entry* h, ozmo_symbol* made, ozmo_size* alignment, bool* local) {
    if (h->type == ozmo_link_hash_new || h->type == ozmo_link_hash_indirect || h->type == ozmo_link_hash_warning)
      return false;
    *local = local_in_output(h);
    *made = ozmo_symbol{};
    ozmo_symbol* y = made;
    *alignment = 0;
    y->the_file = out;
    y->name = h->root.string;
    unsigned char type = h->elf_type;
    unsigned char bind = elf::STB_GLOBAL;
    switch (h->type) {
      case ozmo_link_hash_defined:
      case ozmo_link_hash_defweak:
        if (link_discarded(h->u.def.section)) {
          // In a dropped section: not in an executable's symbols.
          if (!relocatable) return false;
          y->section = ozmo_abs_section_ptr;
          y->value = 0;
        } else if (!ozmo_is_const_section(h->u.def.section) && h->u.def.section->owner->just_syms) {
          y->section = ozmo_abs_section_ptr;  // --just-symbols: the address it has there
          y->value = link_address_of(h->u.def.section) + h->u.def.value;
        } else {
          y->section = h->u.def.section;
          y->value = h->u.def.value;
        }
        if (h->type == ozmo_link_hash_defweak) bind = elf::STB_WEAK;
        y->elf.target_internal = h->branch_type == ST_BRANCH_TO_THUMB ? 1 : 0;
        break;
      case ozmo_link_hash_undefweak:
        bind = elf::STB_WEAK;
        [[fallthrough]];
      case ozmo_link_hash_undefined:
        y->section = ozmo_und_section_ptr;
        break;
      case ozmo_link_hash_common:
        y->section = ozmo_com_section_ptr;
        y->value = h->u.c.size;
        *alignment = ozmo_size(1) << h->u.c.alignment_power;
        type = elf::STT_OBJECT;
        break;
      default:
        return false;
    }
    if (*local) bind = elf::STB_LOCAL;
    y->flags = bind == elf::STB_LOCAL ? OZMO_SYM_LOCAL : bind == elf::STB_WEAK ? OZMO_SYM_WEAK : OZMO_SYM_GLOBAL;
    if (y->section == ozmo_und_section_ptr && bind == elf::STB_GLOBAL) y->flags = 0;
    if (type == elf::STT_FUNC) y->flags |= OZMO_SYM_FUNCTION;
    if (type == elf::STT_OBJECT) y->flags |= OZMO_SYM_OBJECT;
    if (type == elf::STT_TLS) y->flags |= OZMO_SYM_THREAD_LOCAL;
    y->elf.st_info = elf::elf_st_info(bind, type);
    y->elf.st_other = h->other;
    y->elf.size = h->size;
    return true;
  }

  // The records make_globals takes for the made symbols.
  struct Made_globals {
    ozmo_symbol* symbols;
    ozmo_symbol** slots;
  };
  // What make_global found for an entry's symbol: listed, or left out of a
  // relocatable output; and whether its common alignment is still to set.
  static constexpr uint8_t kFateKept = 1, kFateLeftOut = 2, kFateCommon = 4;
  // h's output symbol (in *symbol), of the kind found for it (made: in the
  // records from *next on), and its fate.
  uint8_t make_global(ozmo_link_hash_entry* h, Global_kind kind, const Made_globals& records, size_t* next,
                      ozmo_symbol** symbol) {
    ozmo_symbol** defining = h->output_slot;
    h->output_slot = nullptr;
    if (kind == Global_kind::none) return 0;
    ozmo_symbol made;
    ozmo_size alignment = 0;
    bool local;
    ozmo_symbol* y;
    if (kind == Global_kind::defining) {
      h->output_slot = defining;
      y = *defining;
      local = local_in_output(h);
    } else {
      global_of(h, &made, &alignment, &local);
      y = &records.symbols[*next];
      *y = made;
      h->output_slot = &records.slots[(*next)++];
      *h->output_slot = y;
    }
    *symbol = y;
    uint8_t fate = alignment ? kFateCommon : 0;
    if (keep_symbol(y->name, local)) return fate | kFateKept;
    return relocatable ? fate | kFateLeftOut : fate;
  }

  // The inputs' local symbols, after the globals, file by file.  A final
  // link looks through the files on the link's threads, each file's kept
  // symbols listed apart, and lists them in the files' order after.
  void add_locals() {
    if (info->strip == strip_all && !relocatable) return;
    std::vector<ozmo*> files;
    for (ozmo* f = info->input_ozmos; f; f = f->link_next) {
      if (f->format != ozmo_object || (f->flags & (OZMO_LINKER_CREATED | DYNAMIC)) || f->just_syms) continue;
      if (ozmo_generic_link_read_symbols(f)) files.push_back(f);
    }
    auto local = [](const ozmo_symbol* y) {
      return y && (y->flags & OZMO_SYM_LOCAL) && !(y->flags & OZMO_SYM_SECTION_SYM) &&
             ((y->flags & OZMO_SYM_FILE) || !link_discarded(y->section));
    };
    Work_pool* pool = !relocatable && info->strip != strip_all && files.size() > 1 ? link_pool(st) : nullptr;
    if (!pool) {
      for (ozmo* f : files)
        for (unsigned i = 0; i < f->symcount; ++i) {
          ozmo_symbol* y = f->out_symbols[i];
          if (!local(y) || info->strip == strip_all) continue;
          if (keep_symbol(y->name, true)) symtab.push_back(y);
          else if (relocatable) left_out.insert(y);
        }
      return;
    }
    std::vector<std::vector<ozmo_symbol*>> kept(files.size());
    pool->run(files.size(), [&](size_t k) {
      const ozmo* f = files[k];
      for (unsigned i = 0; i < f->symcount; ++i)
        if (ozmo_symbol* y = f->out_symbols[i]; local(y) && keep_symbol(y->name, true)) kept[k].push_back(y);
    });
    size_t count = symtab.size();
    for (const auto& v : kept) count += v.size();
    symtab.reserve(count);
    for (auto& v : kept) {
      symtab.insert(symtab.end(), v.begin(), v.end());
      std::vector<ozmo_symbol*>().swap(v);
    }
  }

  // Output sections of at least this size may go to the scratch file.
  static constexpr ozmo_size kSpillMin = ozmo_size(256) << 10;
  // (bytes that a resize without a value leaves as they come: those the
  // window's pieces write whole are not cleared first)
  struct Uncleared : std::allocator<unsigned char> {
    template <typename U>
    struct rebind {
      using other = Uncleared;
    };
    void construct(unsigned char* p) noexcept { ::new (static_cast<void*>(p)) unsigned char; }
    void construct(unsigned char* p, unsigned char v) noexcept { *p = v; }
  };
  // The bytes of a window: one is made while the other is written.
  std::vector<unsigned char, Uncleared> spill_chunks[2];
  size_t chunk_made = 0;               // the one being made (empty between sections)
  uint64_t chunk_written[2] = {0, 0};  // the writer's job count once a chunk's write is done
  // The spilled sections whose writes are still with the writer, in order.
  struct Unchecked_spill {
    ozmo_section* osec;
    uint64_t first_job, end_job;
  };
  std::vector<Unchecked_spill> unchecked_spills;
  std::unique_ptr<Window_writer> writer;  // (after the chunks: gone before them)
  // Waits for the writer's jobs, and reports each spilled section whose
  // bytes it could not write.
  void check_spills() {
    if (!writer) return;
    writer->wait_for(writer->handed());
    for (const Unchecked_spill& u : unchecked_spills) {
      if (int err = writer->error_in(u.first_job, u.end_job)) {
        report_error("%s: cannot write the bytes of %s aside: %s", out->filename, u.osec->name, strerror(err));
        ozmo_set_error(ozmo_error_system_call);
        errno = err;  // (what the link's failure reports)
        ok = false;
      }
    }
    unchecked_spills.clear();
  }
  int spill_file() {
    Link_output* lo = link_output(out);
    if (!lo->spill_tried) {
      lo->spill_tried = true;
      std::string dir = out->filename ? out->filename : "";
      size_t slash = dir.rfind('/');
      dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
      lo->spill_fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    return lo->spill_fd;
  }
  // Whether osec is made of input sections and fills only, whose bytes are
  // final once copied and relocated: nothing after the loop edits them
  // (dynamic sections, exception tables, swapped code) and the writer sends
  // them straight to the file.  Of the linker's own sections only the
  // veneers qualify: they are built before the final link and copied as
  // any input.
  bool spills(const ozmo_section* osec) {
    if (relocatable || osec->size < kSpillMin || osec->contents) return false;
    if (!out->in->write_directly || out->in->fd < 0 || link_reads_image(out)) return false;
    if (out->flags & OZMO_COMPRESS) return false;
    if (is_exidx(osec) || (be8 && (osec->flags & OZMO_SEC_CODE))) return false;
    for (const ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
      if (lo->type == ozmo_data_link_order) continue;
      if (lo->type != ozmo_indirect_link_order) return false;
      const ozmo_section* is = lo->u.indirect.section;
      if (is && is->owner && (is->owner->flags & OZMO_LINKER_CREATED) && is->owner != st->stub_file) return false;
    }
    return plan(osec) || spill_file() >= 0;
  }
  // The offset in the output that plan found for the section spill makes
  // next (kNotPlanned: it goes to the scratch file).
  static constexpr uint64_t kNotPlanned = ~uint64_t(0);
  uint64_t planned_at = kNotPlanned;
  int regular_output = -1;  // whether the output is a regular file (-1: not known yet)
  // Whether osec's bytes can go straight to their place in the output: a
  // regular file whose segments are made, so that the sizes and addresses
  // of the sections before osec fix where the writer puts it.  They go
  // over what the file held (a link made again over its last output
  // rewrites pages the system has already, instead of dropping them and
  // taking fresh ones): every byte up to the file's new end is written,
  // and its closing cuts off the rest.
  bool plan(const ozmo_section* osec) {
    planned_at = kNotPlanned;
    if (regular_output < 0) {
      struct stat st;
      regular_output = fstat(out->in->fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    uint64_t at;
    if (!regular_output || out->in->segments.empty() || !(out->flags & EXEC_P) || !elf_planned_offset(out, osec, &at))
      return false;
    link_output(out)->output_in_place = true;
    planned_at = at;
    return true;
  }
  // Makes osec in the output at its planned offset, or in the scratch
  // file, a window of up to 8 megabytes at a time (the link orders that
  // follow each other in it; a window's input sections are relocated on
  // the link's threads together): the gaps no link order writes are zeros of
  // the window, the scratch file's holes, or zeros written into the
  // output.
  void spill(ozmo_section* osec) {
    constexpr ozmo_size kWindow = ozmo_size(8) << 20;
    if (!writer) writer = std::make_unique<Window_writer>(link_pool(st) != nullptr);
    size_t& cur = chunk_made;
    auto* chunk = &spill_chunks[cur];
    if (chunk->capacity() < kWindow) chunk->reserve(kWindow);  // (its largest, unless one input is larger)
    Link_output* lout = link_output(out);
    const bool placed = planned_at != kNotPlanned;
    const int fd = placed ? out->in->fd : lout->spill_fd;
    uint64_t base = placed ? planned_at : lout->spill_size;
    planned_at = kNotPlanned;
    const uint64_t first_job = writer->handed();
    ozmo_size win = 0;      // the section offset the window starts at
    ozmo_size reached = 0;  // placed: the section's bytes up to here are handed to the writer
    auto zeros_to = [&](ozmo_size to) {
      if (reached >= to) return;
      writer->add({fd, nullptr, to - reached, base + reached});
      reached = to;
    };
    // The window goes to the writer; the other chunk is made next, once
    // its last write is done.
    auto flush = [&]() {
      if (chunk->empty()) return;
      if (placed) zeros_to(win);
      writer->add({fd, chunk->data(), chunk->size(), base + win});
      chunk_written[cur] = writer->handed();
      reached = std::max<ozmo_size>(reached, win + chunk->size());
      cur ^= 1;
      chunk = &spill_chunks[cur];
      writer->wait_for(chunk_written[cur]);
      chunk->clear();
      if (chunk->capacity() < kWindow) chunk->reserve(kWindow);
    };
    for (ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
      ozmo_section* is = lo->type == ozmo_indirect_link_order ? lo->u.indirect.section : nullptr;
      ozmo_size n;
      if (is) {
        if (is->size == 0) continue;
        if (lo->offset + is->size > osec->size) make_batch(chunk->data());  // (reported in order)
        if (!input_fits(osec, lo)) continue;
        n = is->size;
      } else {
        if (lo->type != ozmo_data_link_order || lo->offset > osec->size) continue;
        n = std::min<ozmo_size>(lo->size, osec->size - lo->offset);
      }
      if (!chunk->empty() && (lo->offset < win || lo->offset + n - win > kWindow)) {
        make_batch(chunk->data());
        flush();
      }
      if (chunk->empty()) win = lo->offset;
      size_t at = static_cast<size_t>(lo->offset - win), had = chunk->size();
      if (had < at) chunk->resize(at, 0);  // (a gap: zeros)
      if (had < at + n) chunk->resize(at + static_cast<size_t>(n));
      unsigned char* dst = chunk->data() + at;
      if (is) {
        // Bytes of the window that an earlier piece wrote are zeros again;
        // those it grew by are cleared unless the batch copies the input
        // section whole there.
        if (had > at) {
          make_batch(chunk->data());
          memset(dst, 0, std::min(static_cast<size_t>(n), had - at));
        }
        if (!defer(is, at, chunk->data())) {
          if (had < at + n) memset(chunk->data() + std::max(had, at), 0, at + n - std::max(had, at));
          copy_input(is, dst);
        }
      } else {
        if (at < batch_end) make_batch(chunk->data());
        fill_data_at(lo, dst, n);
      }
    }
    make_batch(chunk->data());
    flush();
    if (placed) zeros_to(osec->size);
    else writer->add({fd, nullptr, 0, base + osec->size, true});
    // (a section whose bytes could not be written fails the link when the
    // writer is done: check_spills)
    unchecked_spills.push_back({osec, first_job, writer->handed()});
    if (placed) {
      lout->placed[osec] = base;
      return;
    }
    lout->spilled[osec] = base;
    lout->spill_size = base + osec->size;
  }

  // Input sections relocated on several threads.  Those whose bytes go to
  // places of their own, one after another, wait in a batch (the sections
  // of one file, one after another, make one task); anything else done to
  // the output section first makes the batch, so that what is written and
  // reported comes in the order of the link orders.
  Work_pool* pool = nullptr;  // none: every section on this thread
  struct Piece {
    ozmo_section* is;
    size_t at;  // where its bytes go, from the base the batch is made at
  };
  struct Task {
    size_t first, end;  // its pieces
    size_t stopped_at;  // the first piece made again in order (end: none)
  };
  std::vector<Piece> pieces;
  std::vector<Task> tasks;
  std::unordered_set<const ozmo*> batch_files;
  size_t batch_end = 0;  // the end of the last piece's bytes
  void start_pool() {
    // (warnings of references, kept relocations and the dynamic list's
    // matching are left to this thread)
    if (relocatable || info->emit_relocs || !st->warnings.empty() || info->dynamic_list) return;
    pool = link_pool(st);
  }
  // Whether a worker may make is: an ARM input whose bytes are read from
  // memory or where the file lies, whose symbols are read, and whose
  // exception-table entries stay as they are.
  bool shares_work(const ozmo_section* is) const {
    const ozmo* f = is->owner;
    const ozmo_internal* in = f ? f->in : nullptr;
    if (!(is->flags & OZMO_SEC_HAS_CONTENTS) || !in || !in->is_elf || in->writing || f->format != ozmo_object ||
        (f->flags & OZMO_LINKER_CREATED) || ozmo_elf_get_machine(f) != elf::EM_ARM)
      return false;
    if (is->compress_status != COMPRESS_SECTION_NONE || st->exidx_edit(is)) return false;
    if (!is->contents && (!in->data || is->filepos > in->size || is->size > in->size - is->filepos)) return false;
    return f->out_symbols || !(f->flags & HAS_SYMS);
  }
  // Takes is, whose bytes go to at, into the batch; or makes the batch
  // and leaves is to the caller (false).
  bool defer(ozmo_section* is, size_t at, unsigned char* base) {
    if (!pool) return false;
    const ozmo* f = is->owner;
    const bool new_task = tasks.empty() || pieces[tasks.back().first].is->owner != f;
    if (at < batch_end || (new_task && batch_files.count(f))) make_batch(base);
    if (!shares_work(is)) {
      make_batch(base);
      return false;
    }
    if (tasks.empty() || pieces[tasks.back().first].is->owner != f) {
      tasks.push_back({pieces.size(), pieces.size(), 0});
      batch_files.insert(f);
    }
    if (!(is->flags & OZMO_SEC_ALLOC)) quick_targets.try_emplace(f);  // (the task's own while it runs)
    pieces.push_back({is, at});
    tasks.back().end = pieces.size();
    batch_end = at + static_cast<size_t>(is->size);
    return true;
  }
  // Makes the batch's sections, their bytes at base.
  void make_batch(unsigned char* base) {
    if (tasks.empty()) return;
    if (tasks.size() == 1) {
      for (const Piece& p : pieces) copy_input(p.is, base + p.at);
    } else {
      // What the workers would otherwise change on their first use.
      size_t made = static_cast<size_t>(ozmo_sections_made());
      if (st->rel_spans.size() < made) st->rel_spans.resize(made);
      dyn_place(info);
      pool->run(tasks.size(), [&](size_t k) {
        Task& t = tasks[k];
        Worker_view w;
        t.stopped_at = t.end;
        for (size_t i = t.first; i < t.end; ++i) {
          copy_input(pieces[i].is, base + pieces[i].at, &w);
          if (w.stopped) {
            t.stopped_at = i;
            return;
          }
        }
      });
      for (const Task& t : tasks)
        for (size_t i = t.stopped_at; i < t.end; ++i) copy_input(pieces[i].is, base + pieces[i].at);
    }
    pieces.clear();
    tasks.clear();
    batch_files.clear();
    batch_end = 0;
  }

  // A final link reads its inputs' bytes as it makes the output sections:
  // once the last output section made of a mapped input's sections is
  // made, the input's pages go back (what is read of it later, such as
  // its symbol names, is read from the file again).
  std::unordered_map<const ozmo*, const ozmo_section*> last_use;
  void find_last_uses() {
    if (relocatable) return;
    for (ozmo_section* osec = out->sections; osec; osec = osec->next)
      for (const ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next)
        if (lo->type == ozmo_indirect_link_order && lo->u.indirect.section && lo->u.indirect.section->owner)
          last_use[lo->u.indirect.section->owner] = osec;
  }
  void release_inputs(const ozmo_section* osec) {
    if (!osec) return;
    for (auto it = last_use.begin(); it != last_use.end();) {
      if (it->second != osec) {
        ++it;
        continue;
      }
      const ozmo* f = it->first;
      if (f->in && f->in->is_elf) release_input_bytes(f, 0, f->in->size);
      it = last_use.erase(it);
    }
  }

  static constexpr ozmo_size kMaxMadeUp = ozmo_size(1) << 26;
  ozmo_size made_up = 0;

  bool run() {
    if (ozmo_get_flavour(out) != ozmo_target_elf_flavour || ozmo_get_arch_size(out) != 32) {
      report_error("%s: the final link writes ELF32 outputs only", out->filename);
      ozmo_set_error(ozmo_error_sorry);
      return false;
    }
    // TLS: the thread pointer sees the segment after the 8-byte control block.
    for (ozmo_section* s = out->sections; s; s = s->next)
      if ((s->flags & OZMO_SEC_THREAD_LOCAL) && (s->flags & OZMO_SEC_ALLOC)) {
        uint32_t align = 1u << s->align_log2;
        tls_base = static_cast<uint32_t>(s->vma) - ((8 + align - 1) & ~(align - 1));
        tls_start = static_cast<uint32_t>(s->vma);
        have_tls = true;
        break;
      }
    if (!relocatable) link_define_ehdr_start(out, info);
    set_reloc_base();
    start_pool();
    relocs_at.assign(out->section_count, kNoList);
    if (relocatable) kept_lists().reserve(out->section_count);
    be8 = link_output(out)->byteswap_code && big && !relocatable;
    if (be8) {
      code_maps = link_code_marks(info);
      // The first PLT entry ends in a data word (the distance to .got.plt).
      if (ozmo_section* plt = link_dyn_plt(st)) code_maps[plt] = {{0, 'a'}, {16, 'd'}, {20, 'a'}};
    }
    make_globals();
    add_locals();
    if (info->emit_relocs && !relocatable) written.insert(symtab.begin(), symtab.end());
    find_last_uses();
    if (relocatable) {
      // The inputs relocate_section reads, in the order it reads them.
      std::vector<const ozmo*> order;
      for (ozmo_section* osec = out->sections; osec; osec = osec->next)
        for (const ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next)
          if (const ozmo_section* is = lo->type == ozmo_indirect_link_order ? lo->u.indirect.section : nullptr;
              is && is->owner && (is->flags & OZMO_SEC_RELOC) && !(is->owner->flags & OZMO_LINKER_CREATED) &&
              (order.empty() || order.back() != is->owner))
            order.push_back(is->owner);
      link_output(out)->plan_reads(order);
    }
    const ozmo_section* made = nullptr;  // the output section made last
    for (ozmo_section* osec = out->sections; osec; osec = osec->next) {
      release_inputs(made);
      if (relocatable) seal_kept(made);
      made = osec;
      if (!ozmo_section_link_orders(osec)) continue;
      if (osec->elf.sh_type == elf::SHT_ARM_ATTRIBUTES || strcmp(osec->name, ".ARM.attributes") == 0) {
        // The inputs' attributes, merged, not their sections one after another.
        osec->size = ozmo_elf_obj_attr_size(out);
        osec->contents = static_cast<unsigned char*>(ozmo_zalloc(out, static_cast<size_t>(osec->size) + 1));
        osec->flags |= OZMO_SEC_IN_MEMORY | OZMO_SEC_HAS_CONTENTS;
        if (osec->size) ozmo_elf_set_obj_attr_contents(out, osec->contents, osec->size);
        continue;
      }
      bool contents = (osec->flags & OZMO_SEC_HAS_CONTENTS) && osec->size > 0;
      unsigned char* buf = nullptr;
      if (contents) {
        // Bytes that no input holds (zero fill of sections without contents,
        // alignment gaps) are limited: beyond that they come from a broken
        // input's sizes, not from a program.
        ozmo_size real = 0;
        for (ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
          ozmo_section* is = lo->type == ozmo_indirect_link_order ? lo->u.indirect.section : nullptr;
          if (is && (is->flags & OZMO_SEC_HAS_CONTENTS))
            real += std::min<ozmo_size>(lo->size, ozmo_get_file_size(is->owner));
          else if (lo->type == ozmo_data_link_order)
            real += std::min<ozmo_size>(lo->size, lo->u.data.size ? lo->u.data.size : 1);
          else if (lo->type != ozmo_indirect_link_order)
            real += std::min<ozmo_size>(lo->size, 8);
        }
        if (osec->size > real) made_up += osec->size - real;
        if (osec->size >= (ozmo_size(1) << 32) || made_up > kMaxMadeUp) {
          report_error("%s: output section %s is too large (%llu bytes)", out->filename, osec->name,
                       static_cast<unsigned long long>(osec->size));
          ozmo_set_error(ozmo_error_file_too_big);
          return false;
        }
        if (!osec->contents && (share_input(osec) || gather_inputs(osec))) continue;
        if (spills(osec)) {
          spill(osec);
          continue;
        }
        if (!osec->contents) {
          // Every byte is written below: by a link order or as a gap's zeros.
          osec->contents = static_cast<unsigned char*>(ozmo_alloc(out, static_cast<size_t>(osec->size)));
          osec->flags |= OZMO_SEC_IN_MEMORY;
          zero_gaps(osec);
        }
        buf = osec->contents;
      }
      for (ozmo_link_order* lo = ozmo_section_link_orders(osec); lo; lo = lo->next) {
        switch (lo->type) {
          case ozmo_indirect_link_order:
            if (buf && !defer_contents(osec, lo, buf)) copy_contents(osec, lo, buf);
            break;
          case ozmo_data_link_order:
            if (lo->offset < batch_end) make_batch(buf);
            fill_data(osec, lo, buf);
            break;
          case ozmo_section_reloc_link_order:
          case ozmo_symbol_reloc_link_order:
            make_batch(buf);
            link_order_reloc(osec, lo, buf);
            break;
          default:
            break;
        }
      }
      make_batch(buf);
    }
    release_inputs(made);
    check_spills();
    for (auto& chunk : spill_chunks) std::remove_reference_t<decltype(chunk)>().swap(chunk);
    std::vector<unsigned char>().swap(copies);
    if (!relocatable && !dyn_finish(out, info)) ok = false;
    if (!relocatable) link_fill_exidx(out, info);
    if (be8) {
      for (ozmo_section* osec = out->sections; osec; osec = osec->next)
        if ((osec->flags & OZMO_SEC_CODE) && osec->contents) swap_instructions(osec);
      ozmo_set_private_flags(out, ozmo_get_private_flags(out) | elf::EF_ARM_BE8);
    }
    if (!relocatable)
      for (ozmo_section* osec = out->sections; osec; osec = osec->next)
        if (is_exidx(osec) && osec->contents) sort_exidx(osec);
    if (relocatable || info->emit_relocs) {
      // The lists live with the output (the writer reads them when closing).
      Link_output* lout = link_output(out);
      std::vector<std::vector<ozmo_reloc*>>& lists = lout->reloc_lists;
      if (relocatable)
        for (Link_output::Kept_relocs& kept : lout->kept_relocs) {
          kept.osec->flags |= OZMO_SEC_RELOC;
          if (kept.listed() && !merge_kept(&kept)) return false;
        }
      for (auto& [osec, v] : out_relocs) {
        v.push_back(nullptr);
        lists.push_back(std::move(v));
        osec->flags |= OZMO_SEC_RELOC;
        ozmo_set_reloc(out, osec, lists.back().data(), static_cast<unsigned>(lists.back().size() - 1));
      }
      out_relocs.clear();
      relocs_at.clear();
      relocs_other.clear();
    }
    if (!symtab.empty() || relocatable) {
      ozmo_symbol** arr = static_cast<ozmo_symbol**>(ozmo_alloc(out, (symtab.size() + 1) * sizeof(ozmo_symbol*)));
      std::copy(symtab.begin(), symtab.end(), arr);
      arr[symtab.size()] = nullptr;
      ozmo_set_symtab(out, arr, static_cast<unsigned>(symtab.size()));
    }
    if (relocatable) {
      out->flags &= ~(EXEC_P | D_PAGED);
      out->flags |= HAS_RELOC | HAS_SYMS;
    } else {
      out->flags |= EXEC_P;
      if (out->in->segments.empty() && !_ozmo_elf_map_sections_to_segments(out, info)) return false;
    }
    return ok;
  }
};

}  // namespace

namespace ozmo_impl {

// The mapping symbols of the inputs ($a ARM code, $t Thumb code, $d data)
// by section, in address order.
Code_marks link_code_marks(link_record* info, bool thumb_sections_only) {
  std::vector<ozmo*> files;
  for (ozmo* f = info->input_ozmos; f; f = f->link_next)
    if (f->format == ozmo_object && !(f->flags & OZMO_LINKER_CREATED) && ozmo_generic_link_read_symbols(f))
      files.push_back(f);
  // The marks of each file, found on the link's threads.
  struct Mark {
    const ozmo_section* section;
    ozmo_vma value;
    char kind;
  };
  std::vector<std::vector<Mark>> found(files.size());
  auto find_marks = [&](size_t k) {
    const ozmo* f = files[k];
    // The mark's kind, 0 for a symbol that is none.
    auto kind_of = [&](const ozmo_symbol* y) -> char {
      if (!y || !y->name || y->name[0] != '$' || !(y->flags & OZMO_SYM_LOCAL) || ozmo_is_const_section(y->section))
        return 0;
      char kind = y->name[1];
      if ((kind != 'a' && kind != 't' && kind != 'd') || (y->name[2] && y->name[2] != '.')) return 0;
      return kind;
    };
    std::vector<const ozmo_section*> thumb;  // of the file, with thumb_sections_only
    if (thumb_sections_only) {
      for (unsigned i = 0; i < f->symcount; ++i)
        if (kind_of(f->out_symbols[i]) == 't') thumb.push_back(f->out_symbols[i]->section);
      if (thumb.empty()) return;
    }
    for (unsigned i = 0; i < f->symcount; ++i) {
      const ozmo_symbol* y = f->out_symbols[i];
      char kind = kind_of(y);
      if (!kind || (thumb_sections_only && std::find(thumb.begin(), thumb.end(), y->section) == thumb.end())) continue;
      found[k].push_back(Mark{y->section, y->value, kind});
    }
  };
  if (Work_pool* pool = files.size() > 1 ? link_pool(link_state(info)) : nullptr)
    pool->run(files.size(), find_marks);
  else
    for (size_t k = 0; k < files.size(); ++k) find_marks(k);
  Code_marks marks;
  for (const std::vector<Mark>& v : found)
    for (const Mark& m : v) marks[m.section].emplace_back(m.value, m.kind);
  for (auto& [sec, v] : marks)
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return marks;
}

}  // namespace ozmo_impl

bool ozmo_final_link(ozmo* out, link_record* info) {
  if (!out || !info || !info->hash) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  Final_link fl{out, info, link_state(info), info->kind == ozmo_link_relocatable, ozmo_big_endian(out)};
  Link_output* lo = link_output(out);
  if (lo->arm_params_set) fl.arm = &lo->arm;
  if (fl.relocatable) lo->note_mapped_inputs(info->input_ozmos);
  // The inputs' indexes of section names served the script's placing of
  // sections; a later lookup makes its file's again.  The large free blocks
  // of their room and of what the sizing freed go back to the system before
  // the sections are made (the final link takes its large buffers fresh);
  // the small ones stay, for the final link's small records to take again
  // without the system clearing pages for them.
  for (ozmo* f = info->input_ozmos; f; f = f->link_next)
    if (f->in) f->in->by_name.clear();
  release_large_free_blocks(size_t(8) << 20);
  bool ok = fl.run();
  for (ozmo_section* s = out->sections; s; s = s->next)
    if (s->output_data) s->output_data->link_order_head = s->output_data->link_order_tail = nullptr;
  lo->orders.release();
  return ok;
}

// ------------------------------------------------------------ after writing
Link_output::~Link_output() {
  if (spill_fd >= 0) close(spill_fd);
}

void Link_output::plan_reads(const std::vector<const ozmo*>& order) {
  reads_ahead.clear();
  const ozmo* last = reading;
  for (const ozmo* f : order)
    if (f != last) {
      ++reads_ahead[f];
      last = f;
    }
  // The inputs kept that the plan does not read again go back now.
  for (auto it = kept.begin(); it != kept.end();) {
    if (*it == reading || reads_ahead.count(*it)) {
      ++it;
      continue;
    }
    release_input_bytes(*it, 0, (*it)->in->size);
    kept_bytes -= (*it)->in->size;
    it = kept.erase(it);
  }
}

void Link_output::leave_input(const ozmo* f) {
  if (!f->in || !f->in->is_elf) return;
  auto it = reads_ahead.find(f);
  bool done = it != reads_ahead.end() && it->second == 0;
  if (kept.count(f)) {
    if (!done) return;
    kept.erase(f);
    kept_bytes -= f->in->size;
  } else if (!done && kept_bytes + f->in->size <= mapped_input_budget) {
    kept.insert(f);
    kept_bytes += f->in->size;
    return;
  }
  release_input_bytes(f, 0, f->in->size);
}

void Link_output::read_input(const ozmo* f) {
  if (f == reading) return;
  if (reading) leave_input(reading);
  if (auto it = f ? reads_ahead.find(f) : reads_ahead.end(); it != reads_ahead.end() && it->second) --it->second;
  reading = f;
  if (f) return;
  for (const ozmo* k : kept) release_input_bytes(k, 0, k->in->size);
  kept.clear();
  kept_bytes = 0;
  reads_ahead.clear();
}

void Link_output::note_mapped_inputs(const ozmo* first) {
  mapped_inputs.clear();
  for (const ozmo* f = first; f; f = f->link_next)
    if (f->in && f->in->is_elf && !f->in->writing && f->in->bytes && f->in->bytes->map && f->in->data && f->in->size)
      mapped_inputs.push_back({f->in->data, f->in->data + f->in->size, f});
  std::sort(mapped_inputs.begin(), mapped_inputs.end(),
            [](const Mapped_input& a, const Mapped_input& b) { return a.begin < b.begin; });
}

const ozmo* Link_output::input_holding(const unsigned char* p) const {
  auto it = std::upper_bound(mapped_inputs.begin(), mapped_inputs.end(), p,
                             [](const unsigned char* q, const Mapped_input& m) { return q < m.begin; });
  if (it == mapped_inputs.begin()) return nullptr;
  --it;
  return p < it->end ? it->file : nullptr;
}

bool Link_output::kept_append(const Kept_reloc* p, size_t n) {
  Kept_stream& ks = kept_stream;
  ks.tail.insert(ks.tail.end(), p, p + n);
  if (ks.tail.size() < Kept_stream::kChunk || spill_fd < 0) return true;
  size_t k = 0;
  constexpr uint64_t bytes = uint64_t(Kept_stream::kChunk) * sizeof(Kept_reloc);
  for (; ks.tail.size() - k >= Kept_stream::kChunk; k += Kept_stream::kChunk) {
    if (!write_at(spill_fd, reinterpret_cast<const unsigned char*>(ks.tail.data() + k), bytes, spill_size)) return false;
    ks.chunk_at.push_back(spill_size);
    spill_size += bytes;
  }
  ks.in_file += k;
  ks.tail.erase(ks.tail.begin(), ks.tail.begin() + static_cast<long>(k));
  return true;
}

const Link_output::Kept_reloc* Link_output::kept_records(size_t first, size_t n) {
  Kept_stream& ks = kept_stream;
  if (first + n > ks.size()) return nullptr;
  if (first >= ks.in_file) return ks.tail.data() + (first - ks.in_file);
  if (first >= ks.window_first && first + n <= ks.window_first + ks.window.size())
    return ks.window.data() + (first - ks.window_first);
  // Read on from first: the writer asks for the records in order.
  size_t from_file = std::min(ks.in_file - first, std::max(n, Kept_stream::kChunk));
  size_t from_tail = first + n > ks.in_file ? first + n - ks.in_file : 0;
  ks.window.resize(from_file + from_tail, Kept_reloc(nullptr, 0, 0));
  ks.window_first = first;
  for (size_t i = 0; i < from_file;) {
    size_t c = (first + i) / Kept_stream::kChunk, within = (first + i) % Kept_stream::kChunk;
    size_t m = std::min(from_file - i, Kept_stream::kChunk - within);
    if (!read_at(spill_fd, ks.chunk_at[c] + uint64_t(within) * sizeof(Kept_reloc),
                 reinterpret_cast<unsigned char*>(ks.window.data() + i), uint64_t(m) * sizeof(Kept_reloc))) {
      ks.window.clear();
      return nullptr;
    }
    i += m;
  }
  std::copy(ks.tail.begin(), ks.tail.begin() + static_cast<long>(from_tail), ks.window.begin() + static_cast<long>(from_file));
  return ks.window.data();
}

namespace ozmo_impl {

// Called by ozmo_close once the writer has laid the output out: the file
// offsets of the sections become known, and the build-id note is written.
bool link_reads_image(const ozmo* out) {
  const Link_output* lo = out->in->link_output;
  return lo && lo->write_build_id;
}

bool link_placed_output(const ozmo* out) {
  const Link_output* lo = out->in->link_output;
  return lo && lo->output_in_place;
}

bool link_after_write(ozmo* out) {
  Link_output* lo = out->in->link_output;
  if (!lo || !lo->write_build_id) return true;
  const std::vector<unsigned char>& b = out->in->out;
  if (b.size() < kEhdr) return true;
  bool big = ozmo_big_endian(out);
  auto r32 = [&](size_t off) { return big ? uint32_t(ozmo_getb32(&b[off])) : uint32_t(ozmo_getl32(&b[off])); };
  auto r16 = [&](size_t off) { return big ? uint32_t(ozmo_getb16(&b[off])) : uint32_t(ozmo_getl16(&b[off])); };
  uint64_t shoff = r32(32);
  unsigned shnum = r16(48);
  for (ozmo_section* s = out->sections; s; s = s->next) {
    unsigned k = s->elf.this_idx;
    if (k && k < shnum && shoff + (k + 1) * 40ull <= b.size()) s->filepos = r32(static_cast<size_t>(shoff + k * 40 + 16));
  }
  return lo->write_build_id(out);
}

}  // namespace ozmo_impl

void ozmo_link_run_pieces(link_record* info, size_t n, void (*work)(size_t i, void* data), void* data) {
  using namespace ozmo_impl;
  if (Work_pool* pool = n > 1 && info && info->hash ? link_pool(link_state(info)) : nullptr) {
    pool->run(n, [&](size_t i) { work(i, data); });
    return;
  }
  for (size_t i = 0; i < n; ++i) work(i, data);
}
