// Address to source line from DWARF (versions 2 to 5): line tables for
// the line, subprogram and inlined-subroutine entries for the function and
// its chain of inlined callers.
//
// Addresses live in one space per file: section VMAs for linked files; for
// relocatable files every allocated section gets a distinct base and the
// debug sections are relocated against those bases, so rows of different
// sections never mix.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "support/alloc.h"

using namespace ozmo_impl;

namespace {

// The bytes of one debug section: the file's own bytes where they can be
// read as stored, else a copy (decompressed or relocated) owned here.
struct Byte_span {
  unsigned char* p = nullptr;
  size_t n = 0;
  unsigned char* data() const { return p; }
  size_t size() const { return n; }
};
struct Debug_section {
  std::vector<unsigned char> owned;
  Byte_span data;
  bool present = false;
  void own(std::vector<unsigned char>&& bytes) {
    owned = std::move(bytes);
    data = {owned.data(), owned.size()};
  }
};

// A large table that is filled from one end to the other: fewer, larger
// page faults.  Only a hint; nothing depends on it.
void prefer_large_pages(const void* p, size_t n) {
  constexpr uintptr_t huge = uintptr_t(2) << 20;
  uintptr_t b = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(huge - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// Maps the pages of a mapped file range that is about to be read whole.
void populate_for_reading(const void* p, size_t n) {
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
  if (n < (size_t(1) << 20)) return;
  long page = sysconf(_SC_PAGESIZE);
  uintptr_t b = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(page - 1);
  uintptr_t e = reinterpret_cast<uintptr_t>(p) + n;
  madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_READ);
}

struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  bool big;
  bool ok = true;
  size_t left() const { return static_cast<size_t>(end - p); }
  bool need(size_t n) {
    if (!ok || left() < n) {
      ok = false;
      p = end;
      return false;
    }
    return true;
  }
  uint64_t u(unsigned n) {
    if (!need(n)) return 0;
    uint64_t v = 0;
    if (big)
      for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    else
      for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
    p += n;
    return v;
  }
  uint64_t uleb() {
    uint64_t v = 0;
    unsigned shift = 0;
    while (true) {
      if (!need(1)) return v;
      unsigned char b = *p++;
      if (shift < 64) v |= uint64_t(b & 0x7f) << shift;
      shift += 7;
      if (!(b & 0x80)) return v;
    }
  }
  int64_t sleb() {
    int64_t v = 0;
    unsigned shift = 0;
    unsigned char b = 0;
    do {
      if (!need(1)) return v;
      b = *p++;
      if (shift < 64) v |= int64_t(b & 0x7f) << shift;
      shift += 7;
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40)) v |= -(int64_t(1) << shift);
    return v;
  }
  const char* str() {
    const void* z = memchr(p, 0, left());
    if (!ok || !z) {
      ok = false;
      p = end;
      return nullptr;
    }
    const char* s = reinterpret_cast<const char*>(p);
    p = static_cast<const unsigned char*>(z) + 1;
    return s;
  }
  void skip(uint64_t n) {
    if (n > left()) {
      ok = false;
      p = end;
      return;
    }
    p += n;
  }
};

struct Abbrev {
  uint64_t tag = 0;
  bool children = false;
  std::vector<std::pair<uint64_t, uint64_t>> attrs;  // attribute, form
  std::vector<int64_t> implicit;
};

struct Unit_context {
  unsigned version = 0, addr_size = 4, offset_size = 4;
  uint64_t str_offsets_base = 8, addr_base = 8, rnglists_base = 12;
  uint64_t low_pc = 0;
  const char* comp_dir = nullptr;
  std::vector<const char*> files;  // line-table file names, by DWARF index
  bool files_zero_based = false;
};

class Loader {
 public:
  explicit Loader(ozmo* ofile) : ofile_(ofile), info_(ofile->in->lines) {}

  void run() {
    if (!assign_bases()) return;
    load("info", &info_sec_);
    load("abbrev", &abbrev_sec_);
    load("line", &line_sec_);
    load("str", &str_sec_);
    load("line_str", &line_str_sec_);
    load("ranges", &ranges_sec_);
    load("rnglists", &rnglists_sec_);
    load("addr", &addr_sec_);
    load("str_offsets", &str_offsets_sec_);
    // Room for the rows and named entries a file of this size usually has,
    // so that the tables are not copied as they grow.
    info_.rows.reserve(line_sec_.data.size() / 4);
    prefer_large_pages(info_.rows.data(), info_.rows.capacity() * sizeof(Line_row));
    info_.funcs.reserve(info_sec_.data.size() / 64);
    info_.decl_list.reserve(info_sec_.data.size() / 128);
    die_names_.reserve(info_sec_.data.size() / 256);
    if (!info_sec_.present) {
      // A line table alone still gives lines.
      if (line_sec_.present) {
        Unit_context u;
        parse_line_program(0, &u, true);
      }
    } else {
      parse_units();
    }
    // A linked program's units usually come in address order already.
    auto by_address = [](const Line_row& a, const Line_row& b) { return a.address < b.address; };
    if (!std::is_sorted(info_.rows.begin(), info_.rows.end(), by_address))
      std::stable_sort(info_.rows.begin(), info_.rows.end(), by_address);
    auto by_low = [](const Function_range& a, const Function_range& b) { return a.low < b.low; };
    if (!std::is_sorted(info_.funcs.begin(), info_.funcs.end(), by_low))
      std::stable_sort(info_.funcs.begin(), info_.funcs.end(), by_low);
    max_high_.resize(info_.funcs.size());
    uint64_t m = 0;
    for (size_t i = 0; i < info_.funcs.size(); ++i) {
      m = std::max(m, info_.funcs[i].high);
      max_high_[i] = m;
    }
    info_max_high = std::move(max_high_);
    info_.parent.assign(info_.funcs.size(), -1);
    std::vector<int64_t> open;
    for (size_t i = 0; i < info_.funcs.size(); ++i) {
      while (!open.empty() && info_.funcs[size_t(open.back())].high <= info_.funcs[i].low) open.pop_back();
      if (!open.empty()) info_.parent[i] = open.back();
      open.push_back(int64_t(i));
    }
    for (Debug_section* d : {&info_sec_, &abbrev_sec_, &line_sec_, &str_sec_, &line_str_sec_, &ranges_sec_,
                             &rnglists_sec_, &addr_sec_, &str_offsets_sec_})
      if (!d->owned.empty()) info_.sections.push_back(std::move(d->owned));
  }

  std::vector<uint64_t> info_max_high;
  std::unordered_map<const ozmo_section*, uint64_t> bases;

 private:
  ozmo* ofile_;
  Line_info& info_;
  Debug_section info_sec_, abbrev_sec_, line_sec_, str_sec_, line_str_sec_, ranges_sec_, rnglists_sec_, addr_sec_,
      str_offsets_sec_;
  std::vector<uint64_t> max_high_;
  std::unordered_map<uint64_t, const char*> die_names_;  // subprogram entries, by offset
  std::unordered_map<uint64_t, Abbrev> abbrev_cache_;
  std::vector<const Abbrev*> abbrev_dense_;
  uint64_t abbrev_cache_off_ = ~uint64_t(0);
  bool abbrev_cache_ok_ = false;
  struct Pending {
    size_t func;
    uint64_t origin;
  };
  std::vector<Pending> pending_;
  bool rel_ = false;

  bool big() const { return ofile_->in->big; }

  bool assign_bases() {
    rel_ = !(ofile_->flags & (EXEC_P | DYNAMIC)) && ofile_->format == ozmo_object;
    uint64_t base = 0x10000;
    for (ozmo_section* s = ofile_->sections; s; s = s->next) {
      if (!rel_) {
        bases[s] = s->vma;
        continue;
      }
      if (!(s->flags & OZMO_SEC_ALLOC)) {
        bases[s] = 0;
        continue;
      }
      uint64_t a = uint64_t(1) << std::min(s->align_log2, 12u);
      base = (base + a - 1) / a * a;
      bases[s] = base;
      base += s->size + 16;
    }
    return true;
  }

  ozmo_section* find(const char* suffix) {
    std::string a = std::string(".debug_") + suffix, b = std::string(".zdebug_") + suffix;
    for (ozmo_section* s = ofile_->sections; s; s = s->next)
      if (a == s->name || b == s->name) return s;
    return nullptr;
  }

  void load(const char* suffix, Debug_section* out) {
    ozmo_section* s = find(suffix);
    if (!s || !(s->flags & OZMO_SEC_HAS_CONTENTS)) return;
    const unsigned char* raw;
    uint64_t n;
    if (!raw_section_bytes(ofile_, s, &raw, &n) || !raw) return;
    int hs;
    ozmo_size usize;
    unsigned al;
    if (s->compress_status == COMPRESS_SECTION_NONE && ozmo_is_section_compressed_with_header(ofile_, s, &hs, &usize, &al)) {
      unsigned char* plain;
      uint64_t psize;
      ozmo_size saved = s->size;
      if (!decompress_section(ofile_, s, raw, n, &plain, &psize)) return;
      s->size = saved;
      out->own(std::vector<unsigned char>(plain, plain + psize));
      free(plain);
    } else if (s->compress_status == DECOMPRESS_SECTION_GABI || s->compress_status == DECOMPRESS_SECTION_ZLIB) {
      unsigned char* plain;
      uint64_t psize;
      if (!decompress_section(ofile_, s, raw, n, &plain, &psize)) return;
      out->own(std::vector<unsigned char>(plain, plain + psize));
      free(plain);
    } else if (rel_ && (s->flags & OZMO_SEC_RELOC)) {
      out->own(std::vector<unsigned char>(raw, raw + n));
    } else {
      // Read in place: the file's bytes live as long as its handle.  The
      // whole section is read, so its pages are mapped in one go.
      out->data = {const_cast<unsigned char*>(raw), static_cast<size_t>(n)};
      populate_for_reading(raw, static_cast<size_t>(n));
    }
    out->present = true;
    if (rel_ && (s->flags & OZMO_SEC_RELOC)) relocate(s, out);
  }

  // Applies the section's relocations with the section bases as symbol values.
  void relocate(ozmo_section* s, Debug_section* out) {
    long need = ozmo_get_symtab_upper_bound(ofile_);
    if (need < 0) return;
    std::vector<ozmo_symbol*> syms(static_cast<size_t>(need) / sizeof(ozmo_symbol*) + 1);
    if (ozmo_canonicalize_symtab(ofile_, syms.data()) < 0) return;
    long rneed = ozmo_get_reloc_upper_bound(ofile_, s);
    if (rneed < 0) return;
    std::vector<ozmo_reloc*> rels(static_cast<size_t>(rneed) / sizeof(ozmo_reloc*) + 1);
    long n = ozmo_canonicalize_reloc(ofile_, s, rels.data(), syms.data());
    unsigned machine = ozmo_elf_get_machine(ofile_);
    for (long i = 0; i < n; ++i) {
      const ozmo_reloc* r = rels[static_cast<size_t>(i)];
      unsigned type = r->howto ? r->howto->type : 0;
      unsigned size = 0;
      bool inplace = false;
      switch (machine) {
        case elf::EM_ARM:
          if (type == elf::R_ARM_ABS32 || type == elf::R_ARM_TARGET1) size = 4, inplace = true;
          break;
        case elf::EM_386:
          if (type == 1) size = 4, inplace = true;
          break;
        case 62:
          if (type == 1) size = 8;
          else if (type == 10 || type == 11) size = 4;
          break;
        case 183:
          if (type == 257) size = 8;
          else if (type == 258) size = 4;
          break;
        default: break;
      }
      if (!size || r->address > out->data.size() || size > out->data.size() - r->address) continue;
      const ozmo_symbol* y = *r->symbol_slot;
      uint64_t value = 0;
      if (y && !ozmo_is_const_section(y->section)) {
        auto it = bases.find(y->section);
        value = (it != bases.end() ? it->second : 0) + y->value;
      } else if (y && ozmo_is_abs_section(y->section)) {
        value = y->value;
      }
      unsigned char* p = out->data.data() + r->address;
      elf::Byte_order bo{big()};
      uint64_t a = inplace ? bo.read(p, size) : r->addend;
      bo.write(p, value + a, size);
    }
  }

  const char* str_at(const Debug_section& s, uint64_t off) {
    if (!s.present || off >= s.data.size()) return nullptr;
    const char* b = reinterpret_cast<const char*>(s.data.data());
    if (!memchr(b + off, 0, s.data.size() - off)) return nullptr;
    return b + off;
  }

  const char* keep(const char* s) {
    info_.strings.push_back(std::make_unique<std::string>(s));
    return info_.strings.back()->c_str();
  }

  const char* join(const char* dir, const char* name) {
    if (!name) return nullptr;
    if (!dir || !*dir || name[0] == '/') return name;
    std::string s = dir;
    if (s.back() != '/') s += '/';
    s += name;
    return keep(s.c_str());
  }

  // Reads a form value; strings come back through *sval.
  bool read_form(Cursor& c, uint64_t form, const Unit_context& u, uint64_t* val, const char** sval,
                 int64_t implicit = 0) {
    *sval = nullptr;
    *val = 0;
    switch (form) {
      case 0x01: *val = c.u(u.addr_size); break;
      case 0x03: c.skip(c.u(2)); break;
      case 0x04: c.skip(c.u(4)); break;
      case 0x05: *val = c.u(2); break;
      case 0x06: *val = c.u(4); break;
      case 0x07: *val = c.u(8); break;
      case 0x08: *sval = c.str(); break;
      case 0x09: c.skip(c.uleb()); break;
      case 0x0a: c.skip(c.u(1)); break;
      case 0x0b: *val = c.u(1); break;
      case 0x0c: *val = c.u(1); break;
      case 0x0d: *val = static_cast<uint64_t>(c.sleb()); break;
      case 0x0e: *val = c.u(u.offset_size); *sval = str_at(str_sec_, *val); break;
      case 0x0f: *val = c.uleb(); break;
      case 0x10: *val = c.u(u.version <= 2 ? u.addr_size : u.offset_size); break;
      case 0x11: *val = c.u(1); break;
      case 0x12: *val = c.u(2); break;
      case 0x13: *val = c.u(4); break;
      case 0x14: *val = c.u(8); break;
      case 0x15: *val = c.uleb(); break;
      case 0x16: return read_form(c, c.uleb(), u, val, sval);
      case 0x17: *val = c.u(u.offset_size); break;
      case 0x18: c.skip(c.uleb()); break;
      case 0x19: *val = 1; break;
      case 0x1a: *val = c.uleb(); *sval = strx(u, *val); break;
      case 0x1b: *val = addrx(u, c.uleb()); break;
      case 0x1c: *val = c.u(4); break;
      case 0x1d: *val = c.u(u.offset_size); break;
      case 0x1e: c.skip(16); break;
      case 0x1f: *val = c.u(u.offset_size); *sval = str_at(line_str_sec_, *val); break;
      case 0x20: *val = c.u(8); break;
      case 0x21: *val = static_cast<uint64_t>(implicit); break;
      case 0x22:
      case 0x23: *val = c.uleb(); break;
      case 0x24: *val = c.u(8); break;
      case 0x25: *val = c.u(1); *sval = strx(u, *val); break;
      case 0x26: *val = c.u(2); *sval = strx(u, *val); break;
      case 0x27: *val = c.u(3); *sval = strx(u, *val); break;
      case 0x28: *val = c.u(4); *sval = strx(u, *val); break;
      case 0x29: *val = addrx(u, c.u(1)); break;
      case 0x2a: *val = addrx(u, c.u(2)); break;
      case 0x2b: *val = addrx(u, c.u(3)); break;
      case 0x2c: *val = addrx(u, c.u(4)); break;
      case 0x1f01:
      case 0x1f02: *val = c.u(u.offset_size); break;
      case 0x1f20:
      case 0x1f21: *val = c.uleb(); break;
      default: c.ok = false; return false;
    }
    return c.ok;
  }

  const char* strx(const Unit_context& u, uint64_t idx) {
    if (!str_offsets_sec_.present) return nullptr;
    uint64_t off = u.str_offsets_base + idx * u.offset_size;
    if (off + u.offset_size > str_offsets_sec_.data.size()) return nullptr;
    elf::Byte_order bo{big()};
    return str_at(str_sec_, bo.read(str_offsets_sec_.data.data() + off, u.offset_size));
  }
  uint64_t addrx(const Unit_context& u, uint64_t idx) {
    if (!addr_sec_.present) return 0;
    uint64_t off = u.addr_base + idx * u.addr_size;
    if (off + u.addr_size > addr_sec_.data.size()) return 0;
    elf::Byte_order bo{big()};
    return bo.read(addr_sec_.data.data() + off, u.addr_size);
  }

  bool read_abbrevs(uint64_t off, std::unordered_map<uint64_t, Abbrev>* out) {
    if (!abbrev_sec_.present || off >= abbrev_sec_.data.size()) return false;
    Cursor c{abbrev_sec_.data.data() + off, abbrev_sec_.data.data() + abbrev_sec_.data.size(), big()};
    while (c.ok) {
      uint64_t code = c.uleb();
      if (!code || !c.ok) break;
      Abbrev a;
      a.tag = c.uleb();
      a.children = c.u(1) != 0;
      while (c.ok) {
        uint64_t at = c.uleb(), form = c.uleb();
        if (!at && !form) break;
        int64_t imp = form == 0x21 ? c.sleb() : 0;
        a.attrs.emplace_back(at, form);
        a.implicit.push_back(imp);
        if (a.attrs.size() > 4096) return false;
      }
      (*out)[code] = std::move(a);
    }
    return true;
  }

  void add_ranges(const Unit_context& u, uint64_t off, bool rnglistx, std::vector<std::pair<uint64_t, uint64_t>>* out) {
    elf::Byte_order bo{big()};
    if (u.version < 5) {
      if (!ranges_sec_.present) return;
      uint64_t base = u.low_pc;
      const Byte_span& d = ranges_sec_.data;
      uint64_t maxv = u.addr_size == 8 ? ~uint64_t(0) : 0xffffffffu;
      for (unsigned k = 0; k < 100000 && off + 2 * u.addr_size <= d.size(); ++k, off += 2 * u.addr_size) {
        uint64_t b = bo.read(d.data() + off, u.addr_size), e = bo.read(d.data() + off + u.addr_size, u.addr_size);
        if (b == 0 && e == 0) break;
        if (b == maxv) {
          base = e;
          continue;
        }
        if (e > b) out->emplace_back(base + b, base + e);
      }
      return;
    }
    if (!rnglists_sec_.present) return;
    const Byte_span& d = rnglists_sec_.data;
    if (rnglistx) {
      uint64_t at = u.rnglists_base + off * u.offset_size;
      if (at + u.offset_size > d.size()) return;
      off = u.rnglists_base + bo.read(d.data() + at, u.offset_size);
    }
    if (off >= d.size()) return;
    Cursor c{d.data() + off, d.data() + d.size(), big()};
    uint64_t base = u.low_pc;
    for (unsigned k = 0; k < 100000 && c.ok; ++k) {
      unsigned kind = static_cast<unsigned>(c.u(1));
      if (!c.ok || kind == 0) break;
      uint64_t a, b;
      switch (kind) {
        case 1: base = addrx(u, c.uleb()); break;
        case 2: a = addrx(u, c.uleb()); b = addrx(u, c.uleb()); if (b > a) out->emplace_back(a, b); break;
        case 3: a = addrx(u, c.uleb()); b = c.uleb(); if (b) out->emplace_back(a, a + b); break;
        case 4: a = c.uleb(); b = c.uleb(); if (b > a) out->emplace_back(base + a, base + b); break;
        case 5: base = c.u(u.addr_size); break;
        case 6: a = c.u(u.addr_size); b = c.u(u.addr_size); if (b > a) out->emplace_back(a, b); break;
        case 7: a = c.u(u.addr_size); b = c.uleb(); if (b) out->emplace_back(a, a + b); break;
        default: return;
      }
    }
  }

  void parse_units() {
    const Byte_span& d = info_sec_.data;
    uint64_t off = 0;
    while (off + 11 <= d.size()) {
      Cursor c{d.data() + off, d.data() + d.size(), big()};
      Unit_context u;
      uint64_t len = c.u(4);
      if (len == 0xffffffffu) {
        len = c.u(8);
        u.offset_size = 8;
      }
      uint64_t unit_start = off;
      uint64_t hdr = static_cast<uint64_t>(c.p - d.data());
      if (!c.ok || len > d.size() - hdr) break;
      uint64_t next = hdr + len;
      c.end = d.data() + next;
      u.version = static_cast<unsigned>(c.u(2));
      uint64_t abbrev_off;
      unsigned unit_type = 1;
      if (u.version >= 5) {
        unit_type = static_cast<unsigned>(c.u(1));
        u.addr_size = static_cast<unsigned>(c.u(1));
        abbrev_off = c.u(u.offset_size);
        if (unit_type == 2 || unit_type == 6) c.skip(8 + u.offset_size);
        else if (unit_type == 4 || unit_type == 5) c.skip(8);
      } else {
        abbrev_off = c.u(u.offset_size);
        u.addr_size = static_cast<unsigned>(c.u(1));
      }
      if (!c.ok || u.version < 2 || u.version > 5 || (u.addr_size != 4 && u.addr_size != 8)) {
        off = next;
        continue;
      }
      // A unit's abbreviations are read once per offset (units of one
      // object usually share them), with a direct table for small codes.
      if (abbrev_off != abbrev_cache_off_) {
        abbrev_cache_.clear();
        abbrev_dense_.clear();
        abbrev_cache_ok_ = read_abbrevs(abbrev_off, &abbrev_cache_);
        abbrev_cache_off_ = abbrev_off;
        for (const auto& [code, a] : abbrev_cache_)
          if (code < 4096) {
            if (abbrev_dense_.size() <= code) abbrev_dense_.resize(code + 1, nullptr);
            abbrev_dense_[code] = &a;
          }
      }
      if (abbrev_cache_ok_) parse_dies(c, d.data(), u, abbrev_cache_, unit_start);
      off = next;
    }
    for (const Pending& p : pending_) {
      auto it = die_names_.find(p.origin);
      if (it != die_names_.end() && !info_.funcs[p.func].name) info_.funcs[p.func].name = it->second;
    }
    // Origins of origins (a concrete out-of-line copy of an inlined function).
    for (const Pending& p : pending_) {
      if (info_.funcs[p.func].name) continue;
      auto it = die_names_.find(p.origin);
      if (it != die_names_.end()) info_.funcs[p.func].name = it->second;
    }
  }

  void parse_dies(Cursor& c, const unsigned char* base, Unit_context& u,
                  const std::unordered_map<uint64_t, Abbrev>& abbrevs, uint64_t unit_start) {
    int depth = 0, func_depth = 0;
    std::vector<int> func_stack;  // depth of function-like entries on the stack
    bool first = true;
    while (c.ok && c.p < c.end) {
      uint64_t die_off = static_cast<uint64_t>(c.p - base);
      uint64_t code = c.uleb();
      if (!c.ok) break;
      if (code == 0) {
        if (--depth < 0) break;
        while (!func_stack.empty() && func_stack.back() > depth) func_stack.pop_back();
        continue;
      }
      const Abbrev* ap = code < abbrev_dense_.size() ? abbrev_dense_[code] : nullptr;
      if (!ap) {
        auto it = abbrevs.find(code);
        if (it == abbrevs.end()) break;
        ap = &it->second;
      }
      const Abbrev& a = *ap;
      const char* name = nullptr;
      const char* linkage = nullptr;
      uint64_t low = 0, high = 0, origin = 0, call_file = 0, call_line = 0, stmt_list = ~uint64_t(0);
      uint64_t decl_file = 0, decl_line = 0;
      bool has_decl = false;
      bool has_low = false, has_high = false, high_is_offset = false, has_origin = false, has_ranges = false;
      bool ranges_x = false;
      uint64_t ranges = 0;
      if (first) {
        // The unit's bases come first: its own strx and addrx forms need them.
        Cursor pre = c;
        for (size_t i = 0; i < a.attrs.size() && pre.ok; ++i) {
          uint64_t v;
          const char* sv;
          if (!read_form(pre, a.attrs[i].second, u, &v, &sv, a.implicit[i])) break;
          if (a.attrs[i].first == 0x72) u.str_offsets_base = v;
          if (a.attrs[i].first == 0x73) u.addr_base = v;
          if (a.attrs[i].first == 0x74) u.rnglists_base = v;
        }
      }
      for (size_t i = 0; i < a.attrs.size() && c.ok; ++i) {
        uint64_t at = a.attrs[i].first, form = a.attrs[i].second, v;
        const char* s;
        if (!read_form(c, form, u, &v, &s, a.implicit[i])) break;
        switch (at) {
          case 0x03: name = s; break;
          case 0x6e:
          case 0x2007: linkage = s; break;
          case 0x11: low = v; has_low = true; break;
          case 0x12:
            high = v;
            has_high = true;
            high_is_offset = form == 0x0b || form == 0x05 || form == 0x06 || form == 0x07 || form == 0x0d ||
                             form == 0x0f || form == 0x21;
            break;
          case 0x10: stmt_list = v; break;
          case 0x1b: u.comp_dir = s; break;
          case 0x55: ranges = v; has_ranges = true; ranges_x = form == 0x23; break;
          case 0x31:
          case 0x47:
            origin = (form == 0x10 || form == 0x1c || form == 0x24 || form == 0x1f01) ? v : unit_start + v;
            has_origin = true;
            break;
          case 0x58: call_file = v; break;
          case 0x3a: decl_file = v; has_decl = true; break;
          case 0x3b: decl_line = v; break;
          case 0x59: call_line = v; break;
          case 0x72: u.str_offsets_base = v; break;
          case 0x73: u.addr_base = v; break;
          case 0x74: u.rnglists_base = v; break;
          default: break;
        }
      }
      if (!c.ok) break;
      const char* shown = linkage ? linkage : name;
      // Inlined and out-of-line copies name their function through its
      // subprogram entry.
      if (shown && a.tag == 0x2e) die_names_[die_off] = shown;
      // Where functions and variables are declared, by name.
      if (shown && has_decl && decl_line && (a.tag == 0x2e || a.tag == 0x34) && func_stack.empty()) {
        if (const char* df = file_name(u, decl_file)) info_.decl_list.emplace_back(shown, std::make_pair(df, unsigned(decl_line)));
      }
      if (first) {
        first = false;
        if (has_low) u.low_pc = low;
        if (stmt_list != ~uint64_t(0)) parse_line_program(stmt_list, &u, true);
      } else if ((a.tag == 0x2e || a.tag == 0x1d)) {
        std::vector<std::pair<uint64_t, uint64_t>> rs;
        if (has_low && has_high) {
          uint64_t h = high_is_offset ? low + high : high;
          if (h > low) rs.emplace_back(low, h);
        } else if (has_ranges) {
          add_ranges(u, ranges, ranges_x, &rs);
        }
        int fdepth = static_cast<int>(func_stack.size());
        for (auto& r : rs) {
          Function_range f{};
          f.low = r.first;
          f.high = r.second;
          f.name = shown;
          f.depth = fdepth;
          if (a.tag == 0x1d) {
            f.call_file = file_name(u, call_file);
            f.call_line = static_cast<unsigned>(call_line);
          }
          info_.funcs.push_back(f);
          if (!shown && has_origin) pending_.push_back({info_.funcs.size() - 1, origin});
        }
        if (a.children) func_stack.push_back(depth + 1);
      }
      (void)func_depth;
      if (a.children) ++depth;
    }
  }

  const char* file_name(const Unit_context& u, uint64_t idx) {
    if (u.files_zero_based) return idx < u.files.size() ? u.files[idx] : nullptr;
    return idx >= 1 && idx <= u.files.size() ? u.files[idx - 1] : nullptr;
  }

  void parse_line_program(uint64_t off, Unit_context* u, bool add_rows) {
    if (!line_sec_.present || off >= line_sec_.data.size()) return;
    const Byte_span& d = line_sec_.data;
    Cursor c{d.data() + off, d.data() + d.size(), big()};
    unsigned osize = 4;
    uint64_t len = c.u(4);
    if (len == 0xffffffffu) {
      len = c.u(8);
      osize = 8;
    }
    if (!c.ok || len > c.left()) return;
    const unsigned char* end = c.p + len;
    c.end = end;
    unsigned version = static_cast<unsigned>(c.u(2));
    unsigned addr_size = u->addr_size;
    if (version >= 5) {
      addr_size = static_cast<unsigned>(c.u(1));
      c.u(1);
    }
    uint64_t hlen = c.u(osize);
    if (!c.ok || hlen > c.left()) return;
    const unsigned char* prog = c.p + hlen;
    unsigned min_inst = static_cast<unsigned>(c.u(1));
    if (version >= 4) c.u(1);
    bool default_stmt = c.u(1) != 0;
    (void)default_stmt;
    int line_base = static_cast<int8_t>(c.u(1));
    unsigned line_range = static_cast<unsigned>(c.u(1));
    unsigned opcode_base = static_cast<unsigned>(c.u(1));
    if (!c.ok || line_range == 0 || opcode_base == 0 || version < 2 || version > 5) return;
    std::vector<unsigned> std_len(opcode_base, 0);
    for (unsigned i = 1; i < opcode_base; ++i) std_len[i] = static_cast<unsigned>(c.u(1));
    std::vector<const char*> dirs;
    std::vector<const char*> files;
    Unit_context fu = *u;
    fu.offset_size = osize;
    if (version >= 5) {
      u->files_zero_based = true;
      auto read_entries = [&](std::vector<const char*>* names, bool is_file) {
        unsigned nformats = static_cast<unsigned>(c.u(1));
        std::vector<std::pair<uint64_t, uint64_t>> formats;
        for (unsigned i = 0; i < nformats && c.ok; ++i) {
          uint64_t ct = c.uleb(), form = c.uleb();
          formats.emplace_back(ct, form);
        }
        uint64_t count = c.uleb();
        for (uint64_t k = 0; k < count && c.ok; ++k) {
          const char* path = nullptr;
          uint64_t dir = 0;
          for (auto& f : formats) {
            uint64_t v;
            const char* s;
            if (!read_form(c, f.second, fu, &v, &s)) return;
            if (f.first == 1) path = s;
            if (f.first == 2) dir = v;
          }
          if (is_file) {
            const char* dn = dir < dirs.size() ? dirs[dir] : nullptr;
            if (dn && path && path[0] != '/') {
              const char* full = join(dn, path);
              if (dn[0] != '/' && u->comp_dir) full = join(u->comp_dir, full);
              names->push_back(full);
            } else {
              names->push_back(path);
            }
          } else {
            names->push_back(path);
          }
        }
      };
      read_entries(&dirs, false);
      read_entries(&files, true);
    } else {
      while (c.ok) {
        const char* s = c.str();
        if (!s || !*s) break;
        dirs.push_back(s);
      }
      while (c.ok) {
        const char* s = c.str();
        if (!s || !*s) break;
        uint64_t dir = c.uleb();
        c.uleb();
        c.uleb();
        const char* dn = dir >= 1 && dir <= dirs.size() ? dirs[dir - 1] : u->comp_dir;
        const char* full = s[0] == '/' ? s : join(dn, s);
        if (dn && dn[0] != '/' && u->comp_dir && dir >= 1) full = join(u->comp_dir, full);
        files.push_back(full);
      }
    }
    u->files = files;
    if (!add_rows) return;
    // Version 5 counts files from 0, earlier versions from 1.
    info_.file_tables.push_back(files);
    if (version < 5) info_.file_tables.back().insert(info_.file_tables.back().begin(), nullptr);
    // The program.
    Cursor p{prog, end, big()};
    if (prog > end) return;
    auto fname = [&](uint64_t idx) -> const char* {
      if (version >= 5) return idx < files.size() ? files[idx] : nullptr;
      return idx >= 1 && idx <= files.size() ? files[idx - 1] : nullptr;
    };
    uint64_t address = 0, file = 1;
    int64_t line = 1;
    unsigned disc = 0, column = 0;
    size_t seq_start = info_.rows.size();
    auto emit = [&]() {
      Line_row r{};
      r.address = address;
      r.end = address;
      r.file = fname(file);
      r.line = static_cast<unsigned>(line);
      r.column = column;
      r.discriminator = disc;
      if (info_.rows.size() > seq_start) info_.rows.back().end = address;
      info_.rows.push_back(r);
      disc = 0;
    };
    while (p.ok && p.p < p.end) {
      unsigned op = static_cast<unsigned>(p.u(1));
      if (op >= opcode_base) {
        unsigned adj = op - opcode_base;
        address += uint64_t(adj / line_range) * min_inst;
        line += line_base + static_cast<int>(adj % line_range);
        emit();
        continue;
      }
      switch (op) {
        case 0: {
          uint64_t n = p.uleb();
          if (!p.ok || n == 0 || n > p.left()) {
            p.ok = false;
            break;
          }
          const unsigned char* next = p.p + n;
          unsigned ext = static_cast<unsigned>(p.u(1));
          if (ext == 1) {
            if (info_.rows.size() > seq_start) info_.rows.back().end = address;
            // Drop sequences of discarded code (address 0 in linked files).
            address = 0;
            file = 1;
            line = 1;
            disc = 0;
            column = 0;
            seq_start = info_.rows.size();
          } else if (ext == 2) {
            address = p.u(std::min<unsigned>(static_cast<unsigned>(n - 1), 8));
            (void)addr_size;
          } else if (ext == 4) {
            disc = static_cast<unsigned>(p.uleb());
          }
          p.p = next;
          break;
        }
        case 1: emit(); break;
        case 2: address += p.uleb() * min_inst; break;
        case 3: line += p.sleb(); break;
        case 4: file = p.uleb(); break;
        case 5: column = static_cast<unsigned>(p.uleb()); break;
        case 6:
        case 7:
        case 10:
        case 11: break;
        case 8: address += uint64_t((255 - opcode_base) / line_range) * min_inst; break;
        case 9: address += p.u(2); break;
        case 12: p.uleb(); break;
        default:
          for (unsigned i = 0; i < std_len[op]; ++i) p.uleb();
          break;
      }
    }
    // Rows of an unfinished sequence end where they start.
  }
};

}  // namespace

namespace ozmo_impl {

void load_line_info(ozmo* ofile) {
  Line_info& li = ofile->in->lines;
  if (li.loaded) return;
  li.loaded = true;
  ozmo_error_code saved = ozmo_get_error();
  Loader l(ofile);
  l.run();
  li.max_high = std::move(l.info_max_high);
  li.bases = std::move(l.bases);
  ozmo_set_error(saved);
}

bool elf_find_nearest_line(ozmo* ofile, ozmo_symbol** symbols, ozmo_section* sec, ozmo_vma offset,
                           const char** filename, const char** functionname, unsigned* line,
                           unsigned* discriminator) {
  *filename = nullptr;
  *functionname = nullptr;
  *line = 0;
  if (discriminator) *discriminator = 0;
  Line_info& li = ofile->in->lines;
  li.chain.clear();
  li.chain_pos = 0;
  if (!ofile->in->is_elf || ofile->in->writing) return false;
  load_line_info(ofile);
  auto bit = li.bases.find(sec);
  if (bit == li.bases.end()) return false;
  uint64_t a = bit->second + offset;
  bool found = false;
  // The line: the last row starting at or before the address whose range covers it.
  auto it = std::upper_bound(li.rows.begin(), li.rows.end(), a,
                             [](uint64_t v, const Line_row& r) { return v < r.address; });
  while (it != li.rows.begin()) {
    --it;
    if (it->address <= a && (a < it->end || it->end == it->address)) {
      if (it->end == it->address && it->address != a) {
        // An end-of-sequence row: look no further back.
        break;
      }
      *filename = it->file;
      *line = it->line;
      if (discriminator) *discriminator = it->discriminator;
      found = true;
      break;
    }
    if (it->end <= a) break;
  }
  // The innermost function and its inlined callers.
  std::vector<const Function_range*> cover;
  auto ft = std::upper_bound(li.funcs.begin(), li.funcs.end(), a,
                             [](uint64_t v, const Function_range& f) { return v < f.low; });
  size_t i = static_cast<size_t>(ft - li.funcs.begin());
  for (int64_t j = int64_t(i) - 1; j >= 0 && li.max_high[size_t(j)] > a; j = li.parent[size_t(j)]) {
    const Function_range& f = li.funcs[size_t(j)];
    if (f.low <= a && a < f.high) cover.push_back(&f);
  }
  std::stable_sort(cover.begin(), cover.end(),
                   [](const Function_range* x, const Function_range* y) { return x->depth > y->depth; });
  if (!cover.empty()) {
    *functionname = cover.front()->name;
    li.chain = cover;
    li.chain_pos = 0;
    found = true;
  }
  if (!*functionname && symbols) {
    // Fall back to the nearest function symbol of the section.
    const ozmo_symbol* best = nullptr;
    for (ozmo_symbol** p = symbols; *p; ++p) {
      const ozmo_symbol* y = *p;
      if (y->section != sec || !(y->flags & OZMO_SYM_FUNCTION)) continue;
      if (y->value <= offset && (!best || y->value > best->value)) best = y;
    }
    if (best) *functionname = best->name;
  }
  return found;
}

bool elf_find_inliner_info(ozmo* ofile, const char** filename, const char** functionname, unsigned* line) {
  Line_info& li = ofile->in->lines;
  if (li.chain_pos >= li.chain.size()) return false;
  const Function_range* inner = li.chain[li.chain_pos];
  if (inner->depth == 0 || li.chain_pos + 1 >= li.chain.size()) return false;
  const Function_range* outer = li.chain[li.chain_pos + 1];
  *filename = inner->call_file;
  *line = inner->call_line;
  *functionname = outer->name;
  ++li.chain_pos;
  return true;
}

}  // namespace ozmo_impl

bool ozmo_find_nearest_line_discriminator(ozmo* ofile, ozmo_section* sec, ozmo_symbol** symbols, ozmo_vma offset,
                                          const char** filename, const char** functionname, unsigned* line,
                                          unsigned* discriminator) {
  if (!ofile->target_vec->find_nearest_line) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  return ofile->target_vec->find_nearest_line(ofile, symbols, sec, offset, filename, functionname, line, discriminator);
}
bool ozmo_find_nearest_line(ozmo* ofile, ozmo_section* sec, ozmo_symbol** symbols, ozmo_vma offset,
                            const char** filename, const char** functionname, unsigned* line) {
  return ozmo_find_nearest_line_discriminator(ofile, sec, symbols, offset, filename, functionname, line, nullptr);
}
bool ozmo_get_line_row(ozmo* ofile, size_t index, ozmo_line_row* out) {
  if (!ofile->in || !ofile->in->is_elf || ofile->in->writing) return false;
  load_line_info(ofile);
  const Line_info& li = ofile->in->lines;
  if (index >= li.rows.size()) return false;
  const Line_row& r = li.rows[index];
  *out = {};
  out->offset = r.address;
  out->file = r.file;
  out->line = r.line;
  out->column = r.column;
  out->discriminator = r.discriminator;
  // The section whose span holds the address (an empty one only when
  // nothing else starts there).
  for (const auto& [sec, base] : li.bases) {
    if (!(sec->flags & OZMO_SEC_ALLOC) || r.address < base || r.address > base + sec->size) continue;
    if (r.address == base + sec->size && out->section) continue;
    out->section = sec;
    out->offset = r.address - base;
    if (r.address < base + sec->size) break;
  }
  return true;
}

bool ozmo_get_line_file(ozmo* ofile, size_t unit, size_t index, const char** name) {
  if (!ofile->in || !ofile->in->is_elf || ofile->in->writing) return false;
  load_line_info(ofile);
  const Line_info& li = ofile->in->lines;
  if (unit >= li.file_tables.size() || index >= li.file_tables[unit].size()) return false;
  *name = li.file_tables[unit][index];
  return true;
}

bool ozmo_find_inliner_info(ozmo* ofile, const char** filename, const char** functionname, unsigned* line) {
  if (!ofile->target_vec->find_inliner_info) return false;
  return ofile->target_vec->find_inliner_info(ofile, filename, functionname, line);
}
