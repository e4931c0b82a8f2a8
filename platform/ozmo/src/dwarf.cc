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

#include "dwarf/reader.h"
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

struct Unit_context {
  unsigned version = 0, addr_size = 4, offset_size = 4;
  uint64_t str_offsets_base = 8, addr_base = 8, rnglists_base = 12;
  uint64_t low_pc = 0;
  const char* comp_dir = nullptr;
  std::vector<const char*> files;  // line-table file names, by DWARF index
  bool files_zero_based = false;
};


// Maps the pages of a mapped file range that is about to be read whole.
// Only a hint, like the one above.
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

// Every index_step-th key of a sorted table: a lookup searches this small
// index first and then one step of the table, so that it touches few of
// the table's cache lines.
constexpr size_t index_step = 16;

template <class T, class Key>
std::vector<uint64_t> sparse_index(const std::vector<T>& table, Key key) {
  std::vector<uint64_t> index;
  index.reserve(table.size() / index_step + 1);
  for (size_t i = 0; i < table.size(); i += index_step) index.push_back(key(table[i]));
  return index;
}

// The first entry of the table whose key is above v (as std::upper_bound).
template <class T, class Key>
size_t upper_bound_by_index(const std::vector<T>& table, const std::vector<uint64_t>& index, uint64_t v, Key key) {
  size_t k = static_cast<size_t>(std::upper_bound(index.begin(), index.end(), v) - index.begin());
  if (k == 0) return 0;
  size_t lo = (k - 1) * index_step + 1, hi = std::min(k * index_step, table.size());
  auto it = std::upper_bound(table.begin() + lo, table.begin() + hi, v,
                             [&](uint64_t x, const T& e) { return x < key(e); });
  return static_cast<size_t>(it - table.begin());
}

uint64_t row_key(const Line_row& r) { return r.address; }
uint64_t func_key(const Function_range& f) { return f.low; }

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
    point_sections();
    // Room for the rows and entries a file of this size usually has, so
    // that the tables are not copied as they grow.
    info_.rows.reserve(line_sec_.data.size() / 4);
    prefer_large_pages(info_.rows.data(), info_.rows.capacity() * sizeof(Line_row));
    info_.funcs.reserve(info_sec_.data.size() / 32);
    prefer_large_pages(info_.funcs.data(), info_.funcs.capacity() * sizeof(Function_range));
    info_.decl_list.reserve(info_sec_.data.size() / 96);
    die_names_.reserve(info_sec_.data.size() / 96);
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
    info_.row_index = sparse_index(info_.rows, row_key);
    info_.func_index = sparse_index(info_.funcs, func_key);
    // Each range's parent: the nearest earlier range still open where it
    // starts.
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
  // Names of subprogram entries by offset, in the order read: by offset.
  std::vector<std::pair<uint64_t, const char*>> die_names_;
  const char* die_name(uint64_t off) const {
    auto it = std::lower_bound(die_names_.begin(), die_names_.end(), off,
                               [](const std::pair<uint64_t, const char*>& e, uint64_t v) { return e.first < v; });
    return it != die_names_.end() && it->first == off ? it->second : nullptr;
  }
  // The abbreviations of the last offset read: units of one object
  // usually share them.
  dwarf::Abbrev_table abbrevs_;
  uint64_t abbrevs_off_ = ~uint64_t(0);
  bool abbrevs_usable_ = false;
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
      uint64_t a = uint64_t(1) << std::min<unsigned>(s->align_log2, 12u);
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

  // The loaded sections as the DWARF layer reads them.
  dwarf::Debug_sections ds_;
  void point_sections() {
    auto sec = [](const Debug_section& d) {
      return d.present ? dwarf::Section{d.data.data(), d.data.size()} : dwarf::Section{};
    };
    ds_.info = sec(info_sec_);
    ds_.abbrev = sec(abbrev_sec_);
    ds_.line = sec(line_sec_);
    ds_.str = sec(str_sec_);
    ds_.line_str = sec(line_str_sec_);
    ds_.str_offsets = sec(str_offsets_sec_);
    ds_.addr = sec(addr_sec_);
    ds_.ranges = sec(ranges_sec_);
    ds_.rnglists = sec(rnglists_sec_);
    ds_.order = elf::Byte_order{big()};
  }

  // Reads a form value: the number it holds (an address for the indexed
  // address forms), and for the string forms the string when asked for.
  bool read_form(dwarf::Reader& c, uint32_t form, const Unit_context& u, uint64_t* val, const char** sval,
                 dwarf::Form_value* fv, int64_t implicit, bool strings) {
    *sval = nullptr;
    *val = 0;
    dwarf::Form_context fc{u.version, u.offset_size, u.addr_size};
    if (!dwarf::read_form(c, form, fc, implicit, fv)) return false;
    switch (fv->cls) {
      case dwarf::Value_class::addrx: *val = addrx(u, fv->u); break;
      case dwarf::Value_class::string:
      case dwarf::Value_class::strp:
      case dwarf::Value_class::line_strp:
      case dwarf::Value_class::strx:
        *val = fv->u;
        if (strings) *sval = dwarf::form_string(ds_, *fv, u.offset_size, u.str_offsets_base);
        break;
      case dwarf::Value_class::block:
      case dwarf::Value_class::exprloc:
      case dwarf::Value_class::data16: break;
      default: *val = fv->u; break;
    }
    return true;
  }

  uint64_t addrx(const Unit_context& u, uint64_t idx) {
    uint64_t v = 0;
    dwarf::indexed_entry(ds_.addr, u.addr_base, idx, u.addr_size, ds_.order, &v);
    return v;
  }

  void add_ranges(const Unit_context& u, uint64_t off, bool rnglistx, std::vector<std::pair<uint64_t, uint64_t>>* out) {
    if (u.version >= 5 && rnglistx && !dwarf::rnglist_offset(ds_, u.offset_size, u.rnglists_base, off, &off)) return;
    dwarf::Range_context rc{u.version, u.offset_size, u.addr_size, u.low_pc, u.addr_base};
    // A damaged list keeps the ranges before the damage.
    dwarf::read_range_list(ds_, rc, off, [&](uint64_t lo, uint64_t hi) {
      if (hi > lo) out->emplace_back(lo, hi);
      return true;
    });
  }

  void parse_units() {
    const Byte_span& d = info_sec_.data;
    dwarf::Reader c(d.data(), d.size(), ds_.order);
    while (c.offset() + 11 <= d.size()) {
      dwarf::Unit_header h;
      dwarf::Header_status st = dwarf::read_unit_header(c, &h);
      if (st == dwarf::Header_status::truncated) break;
      if (st != dwarf::Header_status::ok || (h.address_size != 4 && h.address_size != 8)) {
        c.seek(h.end);
        continue;
      }
      Unit_context u;
      u.version = h.version;
      u.offset_size = h.offset_size;
      u.addr_size = h.address_size;
      if (h.abbrev_offset != abbrevs_off_) {
        abbrevs_off_ = h.abbrev_offset;
        // A damaged table still gives the declarations before the damage.
        abbrevs_usable_ = abbrevs_.read(ds_.abbrev, h.abbrev_offset, ds_.order) || abbrevs_.size() > 0;
      }
      if (abbrevs_usable_) {
        dwarf::Reader dies(d.data(), d.data() + h.end, ds_.order);
        dies.seek(h.die_offset);
        parse_dies(dies, u, abbrevs_, h.offset);
      }
      c.seek(h.end);
    }
    for (const Pending& p : pending_) {
      const char* n = die_name(p.origin);
      if (n && !info_.funcs[p.func].name) info_.funcs[p.func].name = n;
    }
    // Origins of origins (a concrete out-of-line copy of an inlined function).
    for (const Pending& p : pending_) {
      if (info_.funcs[p.func].name) continue;
      if (const char* n = die_name(p.origin)) info_.funcs[p.func].name = n;
    }
  }

  void parse_dies(dwarf::Reader& c, Unit_context& u, const dwarf::Abbrev_table& abbrevs, uint64_t unit_start) {
    using dwarf::Value_class;
    int depth = 0, func_depth = 0;
    std::vector<int> func_stack;  // depth of function-like entries on the stack
    bool first = true;
    while (c.ok() && !c.at_end()) {
      uint64_t die_off = c.offset();
      uint64_t code = c.uleb();
      if (!c.ok()) break;
      if (code == 0) {
        if (--depth < 0) break;
        while (!func_stack.empty() && func_stack.back() > depth) func_stack.pop_back();
        continue;
      }
      const dwarf::Abbrev* ap = abbrevs.find(code);
      if (!ap) break;
      const dwarf::Abbrev& a = *ap;
      const char* name = nullptr;
      const char* linkage = nullptr;
      uint64_t low = 0, high = 0, origin = 0, call_file = 0, call_line = 0, stmt_list = ~uint64_t(0);
      uint64_t decl_file = 0, decl_line = 0;
      bool has_decl = false;
      bool has_low = false, has_high = false, high_is_offset = false, has_origin = false, has_ranges = false;
      bool ranges_x = false;
      uint64_t ranges = 0;
      dwarf::Form_value fv;
      if (first) {
        // The unit's bases come first: its own strx and addrx forms need them.
        dwarf::Reader pre = c;
        for (const dwarf::Attr_spec& s : a.attrs) {
          uint64_t v;
          const char* sv;
          if (!read_form(pre, s.form, u, &v, &sv, &fv, s.implicit_const, false)) break;
          if (s.name == dwarf::DW_AT_str_offsets_base) u.str_offsets_base = v;
          if (s.name == dwarf::DW_AT_addr_base) u.addr_base = v;
          if (s.name == dwarf::DW_AT_rnglists_base) u.rnglists_base = v;
        }
      }
      // Names are wanted only of the unit, functions and variables.
      bool strings = first || a.tag == dwarf::DW_TAG_subprogram || a.tag == dwarf::DW_TAG_inlined_subroutine ||
                     (a.tag == dwarf::DW_TAG_variable && func_stack.empty());
      bool ok = true;
      for (const dwarf::Attr_spec& spec : a.attrs) {
        uint64_t v;
        const char* s;
        if (!read_form(c, spec.form, u, &v, &s, &fv, spec.implicit_const, strings)) {
          ok = false;
          break;
        }
        switch (spec.name) {
          case dwarf::DW_AT_name: name = s; break;
          case dwarf::DW_AT_linkage_name:
          case dwarf::DW_AT_MIPS_linkage_name: linkage = s; break;
          case dwarf::DW_AT_low_pc: low = v; has_low = true; break;
          case dwarf::DW_AT_high_pc:
            high = v;
            has_high = true;
            high_is_offset = fv.cls == Value_class::constant || fv.cls == Value_class::signed_constant;
            break;
          case dwarf::DW_AT_stmt_list: stmt_list = v; break;
          case dwarf::DW_AT_comp_dir: u.comp_dir = s; break;
          case dwarf::DW_AT_ranges: ranges = v; has_ranges = true; ranges_x = fv.cls == Value_class::rnglistx; break;
          case dwarf::DW_AT_abstract_origin:
          case dwarf::DW_AT_specification:
            origin = (fv.cls == Value_class::info_ref || fv.cls == Value_class::sup_ref) ? v : unit_start + v;
            has_origin = true;
            break;
          case dwarf::DW_AT_call_file: call_file = v; break;
          case dwarf::DW_AT_decl_file: decl_file = v; has_decl = true; break;
          case dwarf::DW_AT_decl_line: decl_line = v; break;
          case dwarf::DW_AT_call_line: call_line = v; break;
          case dwarf::DW_AT_str_offsets_base: u.str_offsets_base = v; break;
          case dwarf::DW_AT_addr_base: u.addr_base = v; break;
          case dwarf::DW_AT_rnglists_base: u.rnglists_base = v; break;
          default: break;
        }
      }
      if (!ok || !c.ok()) break;
      const char* shown = linkage ? linkage : name;
      // Inlined and out-of-line copies name their function through its
      // subprogram entry.
      if (shown && a.tag == dwarf::DW_TAG_subprogram) die_names_.emplace_back(die_off, shown);
      bool function = a.tag == dwarf::DW_TAG_subprogram || a.tag == dwarf::DW_TAG_inlined_subroutine;
      // Where functions and variables are declared, by name.
      if (shown && has_decl && decl_line && (a.tag == dwarf::DW_TAG_subprogram || a.tag == dwarf::DW_TAG_variable) &&
          func_stack.empty()) {
        if (const char* df = file_name(u, decl_file)) info_.decl_list.emplace_back(shown, std::make_pair(df, unsigned(decl_line)));
      }
      if (first) {
        first = false;
        if (has_low) u.low_pc = low;
        if (stmt_list != ~uint64_t(0)) parse_line_program(stmt_list, &u, true);
      } else if (function) {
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
          if (a.tag == dwarf::DW_TAG_inlined_subroutine) {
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

  // The directory and file tables of a line program, names joined with
  // their directory and the unit's.
  struct Tables : dwarf::Line_visitor {
    Loader* l;
    Unit_context* u;
    const dwarf::Line_header& h;
    std::vector<const char*> dirs, files;
    Tables(Loader* l_, Unit_context* u_, const dwarf::Line_header& h_) : l(l_), u(u_), h(h_) {}
    const char* path(const dwarf::Line_entry& e) {
      return dwarf::form_string(l->ds_, e.path, h.offset_size, u->str_offsets_base);
    }
    bool directory(const dwarf::Line_entry& e) override {
      const char* s = path(e);
      if (h.version < 5 && !s) return false;
      dirs.push_back(s);
      return true;
    }
    bool file(const dwarf::Line_entry& e) override {
      const char* path_name = path(e);
      uint64_t dir = e.directory;
      if (h.version >= 5) {
        const char* dn = dir < dirs.size() ? dirs[dir] : nullptr;
        if (dn && path_name && path_name[0] != '/') {
          const char* full = l->join(dn, path_name);
          if (dn[0] != '/' && u->comp_dir) full = l->join(u->comp_dir, full);
          files.push_back(full);
        } else {
          files.push_back(path_name);
        }
        return true;
      }
      if (!path_name) return false;
      const char* dn = dir >= 1 && dir <= dirs.size() ? dirs[dir - 1] : u->comp_dir;
      const char* full = path_name[0] == '/' ? path_name : l->join(dn, path_name);
      if (dn && dn[0] != '/' && u->comp_dir && dir >= 1) full = l->join(u->comp_dir, full);
      files.push_back(full);
      return true;
    }
  };

  // The rows of a line program; each row ends where the next of its
  // sequence starts.
  struct Rows : dwarf::Line_visitor {
    Line_info& info;
    const std::vector<const char*>& files;
    bool zero_based;
    size_t seq_start;
    Rows(Line_info& i, const std::vector<const char*>& f, bool z)
        : info(i), files(f), zero_based(z), seq_start(i.rows.size()) {}
    const char* fname(uint64_t idx) const {
      if (zero_based) return idx < files.size() ? files[idx] : nullptr;
      return idx >= 1 && idx <= files.size() ? files[idx - 1] : nullptr;
    }
    bool row(const dwarf::Line_state& s) override {
      if (info.rows.size() > seq_start) info.rows.back().end = s.address;
      if (s.end_sequence) {
        seq_start = info.rows.size();
        return true;
      }
      Line_row r{};
      r.address = s.address;
      r.end = s.address;
      r.file = fname(s.file);
      r.line = static_cast<unsigned>(s.line);
      r.column = static_cast<unsigned>(s.column);
      r.discriminator = static_cast<unsigned>(s.discriminator);
      info.rows.push_back(r);
      return true;
    }
    bool define_file(const dwarf::Line_entry&) override { return true; }
  };

  void parse_line_program(uint64_t off, Unit_context* u, bool add_rows) {
    if (!line_sec_.present || off >= line_sec_.data.size()) return;
    dwarf::Reader c(ds_.line.data, ds_.line.size, ds_.order);
    c.seek(off);
    dwarf::Line_header h;
    if (dwarf::read_line_header(c, u->addr_size, &h) != dwarf::Line_status::ok) return;
    if (h.version >= 5) u->files_zero_based = true;
    Tables t(this, u, h);
    // Damaged tables keep the entries before the damage.
    dwarf::read_line_tables(h, ds_.line, ds_.order, t);
    u->files = t.files;
    if (!add_rows) return;
    // Version 5 counts files from 0, earlier versions from 1.
    info_.file_tables.push_back(t.files);
    if (h.version < 5) info_.file_tables.back().insert(info_.file_tables.back().begin(), nullptr);
    // The program; rows of an unfinished sequence end where they start.
    Rows rows(info_, t.files, h.version >= 5);
    dwarf::run_line_program(h, ds_.line, ds_.order, rows);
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
  auto it = li.rows.begin() + static_cast<ptrdiff_t>(upper_bound_by_index(li.rows, li.row_index, a, row_key));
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
  // The innermost function and its inlined callers, gathered in the
  // lookup's chain (which keeps its room from one lookup to the next).
  std::vector<const Function_range*>& cover = li.chain;
  size_t i = upper_bound_by_index(li.funcs, li.func_index, a, func_key);
  // Every range holding the address is the last one starting at or before
  // it or one of that range's parents.
  for (int64_t j = int64_t(i) - 1; j >= 0 && li.max_high[size_t(j)] > a; j = li.parent[size_t(j)]) {
    const Function_range& f = li.funcs[size_t(j)];
    if (f.low <= a && a < f.high) cover.push_back(&f);
  }
  // Deepest first, in finding order among equals: a stable insertion sort
  // of the few ranges found.
  for (size_t k = 1; k < cover.size(); ++k) {
    const Function_range* f = cover[k];
    size_t m = k;
    for (; m > 0 && cover[m - 1]->depth < f->depth; --m) cover[m] = cover[m - 1];
    cover[m] = f;
  }
  if (!cover.empty()) {
    *functionname = cover.front()->name;
    found = true;
  }
  if (!*functionname && symbols) {
    // Fall back to the nearest function symbol of the section: the first,
    // in the array's order, of those with the highest value not above the
    // offset.  Its source file is what a file symbol says when that is
    // plain: for a local, the file symbol before it unless that one came
    // straight after another (a table that lists its files first); for a
    // global, the table's only file symbol.
    if (li.fallback_array != symbols || li.fallback_section != sec) {
      li.fallback_array = symbols;
      li.fallback_section = sec;
      std::vector<std::pair<const ozmo_symbol*, const char*>> fs;
      const char* file = nullptr;
      size_t files = 0;
      bool after_file = false, files_in_a_row = false;
      for (ozmo_symbol** p = symbols; *p; ++p) {
        const ozmo_symbol* y = *p;
        if ((y->flags & OZMO_SYM_FILE) && !(y->flags & OZMO_SYM_SECTION_SYM)) {
          files_in_a_row = after_file;
          after_file = true;
          file = y->name;
          ++files;
          continue;
        }
        after_file = false;
        if (y->section != sec || !(y->flags & OZMO_SYM_FUNCTION)) continue;
        bool plain = (y->flags & OZMO_SYM_LOCAL) ? !files_in_a_row : files == 1;
        fs.emplace_back(y, plain ? file : nullptr);
      }
      std::stable_sort(fs.begin(), fs.end(), [](const auto& x, const auto& y) { return x.first->value < y.first->value; });
      li.fallback_symbols.clear();
      li.fallback_files.clear();
      for (const auto& [y, f] : fs) li.fallback_symbols.push_back(y), li.fallback_files.push_back(f);
    }
    const std::vector<const ozmo_symbol*>& fs = li.fallback_symbols;
    auto after = std::upper_bound(fs.begin(), fs.end(), offset,
                                  [](ozmo_vma v, const ozmo_symbol* y) { return v < y->value; });
    if (after != fs.begin()) {
      auto best = after - 1;
      while (best != fs.begin() && (*(best - 1))->value == (*best)->value) --best;
      *functionname = (*best)->name;
      if (!found) {
        // No line for the place: the function and its file, line 0.
        *filename = li.fallback_files[static_cast<size_t>(best - fs.begin())];
        found = true;
      }
    }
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
