// The address walk of a script's SECTIONS clause: dot and the load
// address through every element, memory regions, data and fill
// statements, the orphans' places, and the segments the clause cuts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "diagnostics.h"
#include "expression.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "outfile.h"
#include "output.h"
#include "parameters.h"
#include "script.h"
#include "script_placement.h"
#include "script_sections.h"
#include "segments.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

namespace {

// An alignment of 0 or 1 leaves the value alone. Because it divides instead of masking, the
// alignment need not be a power of two: 0x1001 with 0x1000 gives 0x2000, and 10 with 6 gives 12.
uint64_t round_up(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

// An option value of 0 counts as not given, and the target's default takes its place. Segment
// cutting and header placement both use this value, so they agree on where pages begin.
uint64_t script_page_size() {
  uint64_t v = parameters->options().max_page_size();
  return v != 0 ? v : parameters->target().default_max_page_size();
}

// Matches by prefix, so .debug covers .debug_info as well. Both the choice of an orphan's place
// and the search for the place in front of the debugging sections rely on it.
bool is_debugging_name(std::string_view n) {
  static constexpr std::string_view prefixes[] = {".debug", ".zdebug", ".zov.linkonce.wi.",
                                                  ".line",  ".stab",   ".pdr"};
  for (std::string_view p : prefixes)
    if (n.starts_with(p)) return true;
  return false;
}

// The fill string repeated while a whole copy fits, then its first bytes.
std::vector<unsigned char> fill_of_length(const std::string& fill, uint64_t n) {
  // The bytes start as zeros, which is the result for an empty fill string. The pattern begins
  // anew at the start of the gap, whatever its offset in the section: a four-byte fill over six
  // bytes gives bytes 0 1 2 3 0 1.
  std::vector<unsigned char> bytes(n, 0);
  if (fill.empty()) return bytes;
  for (uint64_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(fill[i % fill.size()]);
  return bytes;
}

// A fill value as four bytes, most significant first.
std::string fill_bytes(uint64_t v) {
  // Only the low 32 bits of the value count, and the byte order does not follow the target's: 0x90
  // becomes 00 00 00 90 everywhere.
  std::string f(4, '\0');
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  return f;
}

}  // namespace

// A BYTE, SHORT, LONG, QUAD or SQUAD statement's bytes, computed when the
// output is written.
class Output_data_expression : public Output_section_data {
 public:
  // The size is fixed here although the value is not known yet, so the walk can move dot past the
  // statement at once. Alignment 1 keeps the bytes exactly at dot. The dot and dot section passed
  // in are those at the statement, kept for the later evaluation.
  Output_data_expression(int size, bool is_signed, const Expression* e,
                         const Global_symbol_table* symtab, const Output_layout* layout,
                         uint64_t dot, Output_section* dot_section)
      : Output_section_data(static_cast<uint64_t>(size), 1, true), size_(size),
        is_signed_(is_signed), e_(e), symtab_(symtab), layout_(layout), dot_(dot),
        dot_section_(dot_section) {}

 protected:
  void do_write(Output_image_file* of) override {
    do_write_to_buffer(of->get_output_view(offset(), static_cast<uint64_t>(size_)));
  }
  void do_write_to_buffer(unsigned char* p) override {
    // Dot is the value saved during the walk, so an expression that uses "." sees the address of
    // its own statement and not where the walk ended.
    uint64_t v = e_->eval_at_dot(symtab_, layout_, true, dot_, dot_section_, nullptr, nullptr,
                                 false);
    bool big = parameters->target().is_big_endian();
    if (size_ == 8 && parameters->target().get_size() == 32) {
      // The low word, extended as the statement's kind says.
      uint64_t low = v & 0xffffffffu;
      // On a 32-bit target the upper half is rebuilt from bit 31: 0x80000000 is written as
      // 0xffffffff80000000 when signed and as 0x0000000080000000 when unsigned.
      v = is_signed_ && (low & 0x80000000u) != 0 ? low | 0xffffffff00000000ull : low;
    }
    if (size_ != 1 && size_ != 2 && size_ != 4 && size_ != 8)
      report_internal_error(__FILE__, __LINE__, "endian_write_to_buffer");
    for (int i = 0; i < size_; ++i) {
      // For four bytes the shifts run 24, 16, 8, 0 on a big-endian target and 0, 8, 16, 24 on a
      // little-endian one. Writing byte by byte also means the buffer needs no alignment.
      int shift = big ? 8 * (size_ - 1 - i) : 8 * i;
      p[i] = static_cast<unsigned char>((v >> shift) & 0xff);
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** expression");
  }

 private:
  int size_;
  bool is_signed_;
  const Expression* e_;
  const Global_symbol_table* symtab_;
  const Output_layout* layout_;
  uint64_t dot_;
  Output_section* dot_section_;
};

namespace {

// The constructor priority in a section name, 0 without one.
unsigned section_init_priority(const std::string& name) {
  auto number = [&](size_t at, unsigned long* v) {
    // An empty tail counts as a number and leaves the value at its initial 0.
    if (at == name.size()) return true;
    char* end;
    *v = strtoul(name.c_str() + at, &end, 10);
    // The whole tail has to be digits. A name such as .init_array.foo has no priority and sorts by
    // its name instead.
    return *end == '\0';
  };
  unsigned long v = 0;
  // 12 is the length of both prefixes, so .init_array.00100 gives 100.
  if (name.starts_with(".init_array.") || name.starts_with(".fini_array."))
    return number(12, &v) ? static_cast<unsigned>(v) : 0;
  // These sections count the other way, so the number is taken from 65535: .ctors.65435 gives 100
  // and sorts level with .init_array.00100.
  if (name.starts_with(".ctors.") || name.starts_with(".dtors."))
    return number(7, &v) ? 65535u - static_cast<unsigned>(v) : 0;
  return 0;
}

// Compares by the section sort first and by the file sort last. The names come in separately
// because an Input does not carry its own. When no key decides, the answer is false in both
// directions, and the stable sort in place_inputs then keeps the order in which the sections were
// claimed.
bool input_order_less(int sort, int file_sort, const Output_section::Input& a,
                      const std::string& an, const Output_section::Input& b,
                      const std::string& bn) {
  if (sort == SCRIPT_SORT_INIT_PRIORITY) {
    unsigned pa = section_init_priority(an), pb = section_init_priority(bn);
    // Priorities decide only when both names have one and they differ. Otherwise the comparison
    // goes on to the names below.
    if (pa != 0 && pb != 0 && pa != pb) return pa < pb;
  }
  // Alignment has to be compared before the names for this kind. The name-then-alignment kind
  // reaches its alignment test only after equal names. Smaller alignments come first.
  if (sort == SCRIPT_SORT_ALIGNMENT_NAME && a.align != b.align) return a.align < b.align;
  if ((sort == SCRIPT_SORT_NAME || sort == SCRIPT_SORT_NAME_ALIGNMENT ||
       sort == SCRIPT_SORT_ALIGNMENT_NAME || sort == SCRIPT_SORT_INIT_PRIORITY) &&
      an != bn)
    return an < bn;
  if ((sort == SCRIPT_SORT_ALIGNMENT || sort == SCRIPT_SORT_NAME_ALIGNMENT ||
       sort == SCRIPT_SORT_ALIGNMENT_NAME) &&
      a.align != b.align)
    return a.align < b.align;
  // The file name is the last key, or the only one when the pattern itself does not sort. Entries
  // without an object are not compared here.
  if (file_sort == SCRIPT_SORT_NAME && a.object != nullptr && b.object != nullptr &&
      a.object->name() != b.object->name())
    return a.object->name() < b.object->name();
  return false;
}

// The walk's state inside one output section description.
struct Section_walk {
  Global_symbol_table* symtab;
  Output_layout* layout;
  Script_output_section* definition;
  Output_section* os;
  // The section's address. Dot after input sections is this plus the section's current data size.
  uint64_t start;
  // 0 means that no SUBALIGN was given and inputs keep their own alignment. walk_definition turns
  // a SUBALIGN of 0 into 1 so that the two cases stay apart.
  uint64_t subalign;
  // Points at the walker's own dot, so a change made by a statement is seen at once by the walker
  // and by the next statement.
  uint64_t* dot;
  uint64_t* dot_alignment;
  // The section dot is relative to. It starts as the output section, a dot assignment replaces it
  // with the section its expression yields, and an input statement sets it back.
  Output_section* dot_section;
  // Empty means that gaps are filled with zeros. A FILL statement replaces it halfway through the
  // section.
  std::string fill;
  // The input sections each statement claimed (by its place among the
  // definition's input statements) with the pattern that matched, and
  // the ones none of them claimed.
  // Entries are places in `taken`, the section's list as it was.
  std::vector<Output_section::Input> taken;
  // One bucket for each input statement, holding pairs of an index into the taken list and a
  // pattern number. place_inputs empties a bucket when it reaches the statement.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> buckets;
  std::vector<uint32_t> list;
};

// Moves dot inside a section. Growing dot has to grow the section too, so the gap is added as
// data; with no output section only the number changes. A backward move is reported, and dot still
// takes the new value so that the walk can go on.
void assign_dot_in_section(Section_walk* w, const Script_statement& s) {
  Output_section* result_section = nullptr;
  uint64_t v = s.expression->eval_maybe_dot(w->symtab, w->layout, false, true, *w->dot,
                                            w->dot_section, &result_section, w->dot_alignment,
                                            nullptr, nullptr, nullptr, true, nullptr);
  if (v < *w->dot) {
    link_error(_("dot may not move backward"));
  } else if (v > *w->dot && w->os != nullptr) {
    uint64_t gap = v - *w->dot;
    Output_section_data* d;
    // A NOBITS section has no bytes in the file to hold a pattern, so it gets zero fill even when
    // a fill string is set.
    if (w->fill.empty() || w->os->type() == elf::SHT_NOBITS)
      d = new Output_data_zero_fill(gap, 1);
    else
      d = new Output_data_const(fill_of_length(w->fill, gap), 1, "** fill");
    w->layout->add_script_data(d);
    w->os->add_output_section_data(d);
  }
  *w->dot = v;
  w->dot_section = result_section;
}

}  // namespace

// Carries dot and the load address from one element of the clause to the next.
// set_section_addresses makes one walker for a pass and calls one walk method for each element in
// list order; the order matters because each element starts where the previous one left off.
class Script_walker {
 public:
  Script_walker(Sections_command* c, Script_placement* p, Global_symbol_table* symtab,
                Output_layout* layout)
      : c_(c), p_(p), symtab_(symtab), layout_(layout) {}

  void walk_definition(Script_output_section* d);
  void walk_orphan(Output_section* os);
  void walk_top_statement(const Script_statement& s);

  uint64_t dot = 0;
  // Handed to the expression evaluator, which records alignments here. After the walk it becomes
  // the minimum alignment of the PT_LOAD segments.
  uint64_t dot_alignment = 0;
  // Where the next section would be loaded. It equals dot until a load address or a load region
  // pulls the two apart.
  uint64_t load_address = 0;

 private:
  void place_inputs(Section_walk* w, const Script_statement& s);
  // Returns null for an unknown name. The list is handed out as const, but the walk has to update
  // a region's offset and last section, hence the cast.
  Script_memory_region* region_named(const std::string& name) {
    for (const Script_memory_region& r : c_->memory_regions())
      if (r.name == name) return const_cast<Script_memory_region*>(&r);
    return nullptr;
  }
  // Origin and length are expressions and are evaluated anew at each use.
  uint64_t region_origin(const Script_memory_region* r) {
    return r->origin->eval_without_dot(symtab_, layout_, false);
  }
  uint64_t region_length(const Script_memory_region* r) {
    return r->length->eval_without_dot(symtab_, layout_, false);
  }
  // The next free address: a region with origin 0x1000 and an offset of 0x20 gives 0x1020.
  uint64_t region_address(const Script_memory_region* r) {
    return region_origin(r) + r->current_offset;
  }
  // A region without attributes takes no section it was not named for.
  static bool region_accepts(unsigned attributes, const Output_section* os) {
    if (attributes == 0) return false;
    // Each attribute bit that is set is a demand, and all of them must hold. A region with bits 1
    // and 2 takes a section only if it is both executable and writable.
    if ((attributes & 1) && !(os->flags() & elf::SHF_EXECINSTR)) return false;
    if ((attributes & 2) && !(os->flags() & elf::SHF_WRITE)) return false;
    if ((attributes & 8) && !(os->flags() & elf::SHF_ALLOC)) return false;
    if ((attributes & 16) && os->type() == elf::SHT_NOBITS) return false;
    return true;
  }
  Script_memory_region* find_region(Script_output_section* d, bool vma, bool explicit_only,
                                    const Script_output_section** previous);
  void grow_region(Script_memory_region* r, const Script_output_section* d, uint64_t by);

  Sections_command* c_;
  Script_placement* p_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
};

// Finds the region for the run address or, with vma false, for the load address. A region the
// definition names wins and remembers the definition as its last section. Otherwise, unless
// explicit_only is set, the first region whose attributes accept the section is taken, and
// previous receives that region's last named section. A named region leaves previous null, and
// walk_definition relies on that to choose the load address.
Script_memory_region* Script_walker::find_region(Script_output_section* d, bool vma,
                                                 bool explicit_only,
                                                 const Script_output_section** previous) {
  *previous = nullptr;
  if (c_->memory_regions().empty() || d->name == "/DISCARD/") return nullptr;
  const std::string& named = vma ? d->memory_region : d->load_memory_region;
  if (!named.empty()) {
    Script_memory_region* r = region_named(named);
    // A name that matches no region is not reported here; the search goes on as if none had been
    // named.
    if (r != nullptr) {
      r->last_section = d;
      return r;
    }
  }
  // Without an output section there are no flags to match attributes against.
  if (explicit_only || d->output == nullptr) return nullptr;
  for (const Script_memory_region& r : c_->memory_regions())
    if (region_accepts(r.attributes, d->output)) {
      *previous = r.last_section;
      return const_cast<Script_memory_region*>(&r);
    }
  return nullptr;
}

// The overflow is told when the offset crosses the end, not while it is already beyond. With
// length 0x100, growing from 0xf0 by 0x20 reports the section; the next one starts at 0x110 and is
// not blamed.
void Script_walker::grow_region(Script_memory_region* r, const Script_output_section* d,
                                uint64_t by) {
  uint64_t before = r->current_offset;
  r->current_offset += by;
  uint64_t length = region_length(r);
  // Told by the section that takes the region past its end, once for the
  // link however many layout passes walk the clause.
  if (r->current_offset > length && before <= length &&
      p_->overflows_told.emplace(r, d).second)
    link_error(_("section %s overflows end of region %s"), d->name.c_str(), r->name.c_str());
}

// Handles what stands between the section definitions. Dot is absolute here, so no section is
// passed along with it, and unlike inside a section it may move backward.
void Script_walker::walk_top_statement(const Script_statement& s) {
  switch (s.kind) {
    case Script_statement::ASSIGNMENT:
      if (s.assignment != nullptr)
        s.assignment->set_if_absolute(symtab_, layout_, true, dot, nullptr);
      break;
    case Script_statement::DOT_ASSIGNMENT: {
      Output_section* section = nullptr;
      uint64_t v = s.expression->eval_maybe_dot(symtab_, layout_, false, true, dot, nullptr,
                                                &section, &dot_alignment, nullptr, nullptr,
                                                nullptr, false, nullptr);
      dot = v;
      // Setting dot at the top level also ends any separate load address: what follows is loaded
      // where it runs.
      load_address = v;
      break;
    }
    default: break;
  }
}

// Lays out one definition. The steps depend on each other: the address comes first, then the
// alignment that rounds it, then the load address derived from the rounded one, then the fill,
// then the statements that move dot. Only when dot is final can the regions grow. A definition
// without an output section still goes through the steps, so its symbols and dot assignments take
// effect.
void Script_walker::walk_definition(Script_output_section* d) {
  const General_options& options = parameters->options();
  Output_section* os = d->output;
  // Kept for the alignment expressions, which see dot as it was before the section, and for a
  // NOLOAD section, after which both values are put back.
  uint64_t old_dot = dot, old_load = load_address;
  // The start address.
  Script_memory_region* vma_region = nullptr;
  const Script_output_section* unused;
  uint64_t address;
  uint64_t start;
  // A start address from the command line beats both the script's address and its region. The
  // region stays null, so it is neither checked nor grown.
  if (os != nullptr && options.lookup_section_start(d->name, &start)) {
    address = start;
  } else if (d->header.address == nullptr) {
    vma_region = find_region(d, true, false, &unused);
    address = vma_region != nullptr ? region_address(vma_region) : dot;
  } else {
    // With an address expression only a region named by the definition counts. A region that would
    // merely accept the section by its attributes is not charged for it.
    vma_region = find_region(d, true, true, &unused);
    Output_section* section = nullptr;
    address = d->header.address->eval_maybe_dot(symtab_, layout_, true, true, dot, nullptr,
                                                &section, &dot_alignment, nullptr, nullptr,
                                                nullptr, false, nullptr);
    if (vma_region != nullptr) {
      uint64_t origin = region_origin(vma_region);
      uint64_t length = region_length(vma_region);
      // The first comparison guards the subtraction in the second from wrapping. With origin
      // 0x1000 and length 0x100, 0x10ff is inside and 0x1100 is not.
      if (address < origin || address - origin >= length)
        link_error(_("address 0x%llx is not within region %s"),
                   static_cast<unsigned long long>(address), vma_region->name.c_str());
      else if (address < region_address(vma_region))
        link_error(_("address 0x%llx moves dot backwards in region %s"),
                   static_cast<unsigned long long>(address), vma_region->name.c_str());
      // Brings the region's next free address to the section's address, so the growth further down
      // is measured from there. This is done after an error as well, so the walk can continue.
      vma_region->current_offset = address - origin;
    }
  }
  // The alignment.
  uint64_t align;
  if (d->header.align != nullptr) {
    Output_section* section = nullptr;
    align = d->header.align->eval_at_dot(symtab_, layout_, true, old_dot, nullptr, &section,
                                         nullptr, false);
    if (section != nullptr)
      link_warning(_("alignment of section %s is not absolute"), d->name.c_str());
    if (os != nullptr) os->set_addralign(align);
  } else {
    align = os != nullptr ? os->addralign() : 0;
  }
  uint64_t subalign = 0;
  if (d->header.subalign != nullptr) {
    Output_section* section = nullptr;
    subalign = d->header.subalign->eval_at_dot(symtab_, layout_, true, old_dot, nullptr,
                                               &section, nullptr, false);
    if (section != nullptr)
      link_warning(_("subalign of section %s is not absolute"), d->name.c_str());
    // 0 would read as "no SUBALIGN" in the walk's state, so it becomes 1.
    if (subalign == 0) subalign = 1;
    // An input section's alignment is a power of two.
    if ((subalign & (subalign - 1)) != 0) {
      link_error(_("subalign of section %s is not a power of 2"), d->name.c_str());
      subalign = 1;
    }
    // SUBALIGN can raise an explicit ALIGN but not lower it: ALIGN(4) with SUBALIGN(16) gives 16,
    // while ALIGN(32) stays 32. Without ALIGN it replaces the section's own alignment, even a
    // larger one.
    if (align < subalign || d->header.align == nullptr) {
      align = subalign;
      if (os != nullptr) os->set_addralign(subalign);
    }
  }
  // Rounding comes after the region's address was read, so the padding is part of what the region
  // grows by later on.
  address = round_up(address, align);
  // In a relocatable output every section starts at 0, as an orphan does
  // there: the values given inside it are offsets in it.
  const bool relocatable = options.relocatable();
  if (relocatable) address = 0;
  dot = address;
  bool noload = d->header.section_type == 1;
  // A section that is neither allocated nor NOLOAD gets no address. Dot still moves through it,
  // which gives the values inside it.
  if (os != nullptr && ((os->flags() & elf::SHF_ALLOC) != 0 || noload)) os->set_address(address);
  // Recorded even without an output section. Later sections in the same region use the distance
  // between this address and the load address.
  d->evaluated_address = address;
  d->evaluated_alignment = align;
  // The load address.
  uint64_t lma = address;
  Script_memory_region* lma_region = nullptr;
  if (d->header.load_address != nullptr) {
    // Evaluated after dot was set to the section's address, so "." in the load address means the
    // section's own start.
    lma = d->header.load_address->eval_at_dot(symtab_, layout_, true, dot, os, nullptr,
                                              nullptr, false);
    if (os != nullptr) os->set_load_address(lma);
  } else {
    const Script_output_section* previous = nullptr;
    Script_memory_region* r = find_region(d, false, false, &previous);
    // Either the definition names its load region, or the attributes found a region that no
    // section has been named for yet. In both cases the section is loaded at the region's next
    // free address, and the region has to grow by it.
    if (r != nullptr && previous == nullptr) {
      lma = region_address(r);
      if (os != nullptr) os->set_load_address(lma);
      lma_region = r;
    } else if (r != nullptr) {
      // The region was found by attributes and already has a named section. This section keeps
      // that section's distance between load and run address: if the earlier one ran at 0x2000 and
      // was loaded at 0x8000, an address of 0x2100 gives 0x8100. With its own address, or when the
      // earlier section is this one, it is loaded where it runs.
      if (d->header.address != nullptr || previous == d)
        lma = address;
      else
        lma = address + (previous->evaluated_load_address - previous->evaluated_address);
      if (os != nullptr) os->set_load_address(lma);
    }
  }
  d->evaluated_load_address = lma;
  // The fill.
  Section_walk w{symtab_, layout_, d, os, address, subalign, &dot, &dot_alignment, os,
                 std::string(), {}, {}, {}};
  w.buckets.resize(d->input_count);
  if (d->trailer.fill != nullptr) {
    Output_section* section = nullptr;
    uint64_t f = d->trailer.fill->eval_at_dot(symtab_, layout_, true, dot, nullptr, &section,
                                              nullptr, false);
    if (section != nullptr)
      link_warning(_("fill of section %s is not absolute"), d->name.c_str());
    w.fill = fill_bytes(f);
  }
  // The section's own data stays in front; its input sections are placed
  // again by the statements that claimed them.
  if (os != nullptr) {
    // The list is taken out and rebuilt in each pass, because the statements decide the order and
    // the padding between the entries anew.
    w.taken = os->take_input_sections();
    os->reserve_inputs(w.taken.size());
    for (uint32_t i = 0; i < w.taken.size(); ++i) {
      Output_section::Input& in = w.taken[i];
      // Data such as the linker's own tables has its size settled here and goes first. Relaxed
      // inputs also carry data but belong to a statement, so they pass on to the buckets.
      if (in.data != nullptr && !in.relaxed) {
        in.data->finalize_data_size();
        os->append_input_entry(in);
        continue;
      }
      // The tag packs the number of the statement that claimed the section in its upper bits and
      // the pattern's number in the lower ones. An input without an object gets 0.
      uint32_t tag = in.object != nullptr ? p_->lookup(in.object, in.shndx) : 0;
      uint32_t number = tag >> Script_placement::bin_bits;
      // Statement numbers run through the whole clause, and this definition owns the range that
      // starts at its first input number. A number outside it was claimed elsewhere and is left
      // for place_inputs to match again.
      if (number >= d->first_input_number && number < d->first_input_number + d->input_count)
        w.buckets[number - d->first_input_number].emplace_back(
            i, tag & ((1u << Script_placement::bin_bits) - 1));
      else
        w.list.push_back(i);
    }
    // The data kept in front already takes room, so the first statement begins behind it.
    dot = address + os->current_data_size();
  }
  // Strictly in script order: each statement sees the dot, the dot section and the fill that the
  // ones before it left.
  for (const Script_statement& s : d->statements) {
    switch (s.kind) {
      case Script_statement::ASSIGNMENT:
        if (s.assignment != nullptr)
          s.assignment->set_if_absolute(symtab_, layout_, true, dot, w.dot_section);
        break;
      case Script_statement::DOT_ASSIGNMENT: assign_dot_in_section(&w, s); break;
      case Script_statement::DATA: {
        // Only /DISCARD/ has data statements and no section: they write nothing.
        if (os == nullptr) {
          dot += static_cast<uint64_t>(s.data_size);
          break;
        }
        // The statement's bytes are file contents, whatever came before them
        // (a NOLOAD section has none).
        if (os->type() == elf::SHT_NOBITS && !noload) os->set_type(elf::SHT_PROGBITS);
        // Built before dot moves, so it captures the address of its own first byte.
        auto* data = new Output_data_expression(s.data_size, s.data_signed, s.expression,
                                                symtab_, layout_, dot, w.dot_section);
        layout_->add_script_data(data);
        os->add_output_section_data(data);
        dot += static_cast<uint64_t>(s.data_size);
        break;
      }
      case Script_statement::FILL: {
        Output_section* section = nullptr;
        uint64_t f = s.expression->eval_at_dot(symtab_, layout_, false, dot, w.dot_section,
                                               &section, nullptr, false);
        if (section != nullptr) link_warning(_("fill value is not absolute"));
        // Takes effect from here on. Gaps made by earlier statements keep the fill they were
        // given.
        w.fill = fill_bytes(f);
        break;
      }
      case Script_statement::INPUT_SECTIONS: place_inputs(&w, s); break;
      default: break;
    }
  }
  // Sections no statement took (none should be left) keep a place at the end.
  if (os != nullptr && !w.list.empty()) {
    for (uint32_t index : w.list) os->append_input_entry(w.taken[index]);
    dot = address + os->current_data_size();
  }
  // The regions.
  if (vma_region != nullptr) grow_region(vma_region, d, dot - region_address(vma_region));
  // Skipped when both addresses come from the same region, which would otherwise be charged twice
  // for one section.
  if (lma_region != nullptr && lma_region != vma_region) grow_region(lma_region, d, dot - address);
  // The load address of what follows.
  if (os == nullptr)
    load_address = dot;
  else if (d->header.load_address != nullptr)
    load_address = lma + (dot - address);
  else if (lma_region != nullptr)
    load_address = region_address(lma_region);
  else
    load_address = dot;
  if (os != nullptr) {
    if (d->is_relro)
      os->set_is_relro();
    else
      os->clear_is_relro();
    // A NOLOAD section keeps the address it was given but takes no room: the next element starts
    // where this one did.
    if (noload) {
      dot = old_dot;
      load_address = old_load;
    }
  }
  if (relocatable) dot = load_address = 0;
}

// Places what one input statement claimed. The sections go into bins, the bins are sorted, and
// their entries are appended to the output section with fill in the gaps. Statements have to come
// in script order, because each one also takes from the list of unclaimed sections and leaves the
// rest to the next.
void Script_walker::place_inputs(Section_walk* w, const Script_statement& s) {
  const Script_input_matcher& m = *s.matcher;
  // One bin per pattern when any pattern sorts, else one for all.
  bool per_pattern = false;
  for (const Script_section_pattern& pattern : s.input.sections)
    per_pattern |= pattern.sort != SCRIPT_SORT_NONE;
  // Bins are written one after the other. With *(SORT(.a*) .b) everything from the first pattern
  // precedes everything from the second; without any sort, sections of both patterns stay mixed in
  // the order they were claimed.
  size_t bin_count = per_pattern ? m.sections.size() : 1;
  struct Entry {
    uint32_t index;
    const std::string* name;
  };
  // Stands in for a missing name, so the comparison can dereference the pointer without a test.
  static const std::string no_name;
  std::vector<std::vector<Entry>> bins(bin_count);
  auto add = [&](uint32_t index, uint32_t bin) {
    const Output_section::Input& in = w->taken[index];
    const std::string* name = nullptr;
    // Names are looked up only for a matcher that sorts, since nothing else here reads them.
    if (m.sorted && in.object != nullptr) name = p_->name_of(in.object, in.shndx);
    bins[per_pattern ? std::min<size_t>(bin, bin_count - 1) : 0].push_back(
        Entry{index, name != nullptr ? name : &no_name});
  };
  // Turns the clause-wide number into an index into this definition's buckets.
  uint32_t local = s.statement_number - w->definition->first_input_number;
  if (!per_pattern && w->list.empty()) bins[0].reserve(w->buckets[local].size());
  for (const auto& [index, bin] : w->buckets[local]) add(index, bin);
  // Swapping with an empty vector gives the memory back, which clear() need not do. The bucket is
  // not read again.
  std::vector<std::pair<uint32_t, uint32_t>>().swap(w->buckets[local]);
  // What no statement of this definition claimed: sections matched in a
  // definition whose constraint failed are matched again here, and
  // sections the layout added without asking go with the first statement.
  if (!w->list.empty()) {
    // The entries this statement does not take are moved down in place, so their order is kept for
    // the statements that follow.
    size_t kept = 0;
    for (size_t i = 0; i < w->list.size(); ++i) {
      const Output_section::Input& in = w->taken[w->list[i]];
      int bin = -1;
      uint32_t tag = in.object != nullptr ? p_->lookup(in.object, in.shndx) : 0;
      const std::string* name =
          in.object != nullptr ? p_->name_of(in.object, in.shndx) : nullptr;
      // Tag 0 means that no statement was recorded for the section. It goes into the first bin of
      // the definition's first input statement, while a tagged section has to match a pattern of
      // this statement.
      if (tag == 0)
        bin = local == 0 ? 0 : -1;
      else if (name != nullptr)
        bin = m.section_matches(in.object->name().c_str(), name->c_str(), name->size());
      if (bin < 0) {
        w->list[kept++] = w->list[i];
        continue;
      }
      add(w->list[i], static_cast<uint32_t>(bin));
    }
    w->list.erase(w->list.begin() + static_cast<std::ptrdiff_t>(kept), w->list.end());
  }
  if (w->os == nullptr) return;
  bool tls_bss = (w->os->flags() & elf::SHF_TLS) && w->os->type() == elf::SHT_NOBITS;
  for (size_t b = 0; b < bins.size(); ++b) {
    int sort = per_pattern ? s.input.sections[b].sort : SCRIPT_SORT_NONE;
    int file_sort = s.input.file.sort;
    // Stable, so entries that compare equal stay in the order in which they were claimed.
    if (sort != SCRIPT_SORT_NONE || file_sort != SCRIPT_SORT_NONE)
      std::stable_sort(bins[b].begin(), bins[b].end(), [&](const Entry& a, const Entry& e) {
        return input_order_less(sort, file_sort, w->taken[a.index], *a.name, w->taken[e.index],
                                *e.name);
      });
    for (Entry& e : bins[b]) {
      // A copy, so the changes to alignment and size below go into the new entry and leave the
      // taken list as it was.
      Output_section::Input in = w->taken[e.index];
      // SUBALIGN replaces the input's alignment in both directions, lowering it as well as raising
      // it.
      if (w->subalign != 0) in.align = w->subalign;
      // Relaxation may have changed the size since the entry was made, and everything behind it
      // depends on the current one.
      if (in.relaxed && in.data != nullptr) in.size = in.data->current_data_size();
      uint64_t size_now = w->os->current_data_size();
      uint64_t at = round_up(size_now, in.align);
      // At size 0x13, an input aligned to 8 goes to 0x18 and five bytes of fill are added first.
      // Without a fill string, or in a NOBITS section, no data is made for the gap.
      if (at > size_now && !w->fill.empty() && w->os->type() != elf::SHT_NOBITS) {
        auto* fill = new Output_data_const(fill_of_length(w->fill, at - size_now), 1, "** fill");
        layout_->add_script_data(fill);
        w->os->add_output_section_data(fill);
      }
      w->os->append_input_entry(in);
    }
  }
  // A TLS bss section takes no address space.
  if (!tls_bss) *w->dot = w->start + w->os->current_data_size();
  // After input sections dot is relative to the output section again, even if an assignment before
  // them had made it absolute.
  w->dot_section = w->os;
  // Kept on the statement, so the position where its input sections ended can be read after the
  // walk.
  s.final_dot = *w->dot;
}

// Lays out a section the script does not mention: at dot, rounded up to its alignment, with its
// inputs in the order they already have. No memory region is consulted or grown.
void Script_walker::walk_orphan(Output_section* os) {
  bool relocatable = parameters->options().relocatable();
  uint64_t address = round_up(dot, os->addralign());
  // Load address and dot have drifted apart, so the orphan keeps the distance instead of falling
  // back to being loaded where it runs.
  bool separate = !relocatable && load_address != dot;
  if (relocatable) {
    address = 0;
    load_address = 0;
  }
  if ((os->flags() & elf::SHF_ALLOC) != 0) {
    os->set_address(address);
    if (separate) os->set_load_address(round_up(load_address, os->addralign()));
  }
  // The entries are appended again so that sizes changed by relaxation, or settled only now, move
  // the ones behind them.
  std::vector<Output_section::Input> taken = os->take_input_sections();
  for (Output_section::Input& in : taken) {
    if (in.data != nullptr) {
      if (in.relaxed)
        in.size = in.data->current_data_size();
      else
        in.data->finalize_data_size();
    }
    os->append_input_entry(in);
  }
  uint64_t end = address + os->current_data_size();
  if (relocatable) {
    dot = load_address = 0;
    return;
  }
  // A TLS bss section takes no address space, so dot and the load address stay where they were.
  if ((os->flags() & elf::SHF_TLS) != 0 && os->type() == elf::SHT_NOBITS) return;
  // Needs the old dot, so it comes before dot is set. With dot at 0x1004, the load address at
  // 0x8004, alignment 8 and size 0x10, the end is 0x1018 and the load address moves by the same
  // 0x14 to 0x8018.
  load_address = separate ? load_address + (end - dot) : end;
  dot = end;
}

// ---------------------------------------------------------------- orphans

namespace {

// Sorts an orphan into one of the places in the table by its flags and type. The order of the
// tests decides overlaps: a note is a note even if writable, a TLS section is not taken for plain
// data, and a writable relocation section counts as writable data. What falls through to 0 is
// executable and not writable.
int orphan_place_for(const Output_section* os) {
  uint64_t flags = os->flags();
  uint32_t type = os->type();
  if ((flags & elf::SHF_ALLOC) == 0) return is_debugging_name(os->name()) ? 10 : 9;
  if (type == elf::SHT_NOTE) return 8;
  if (flags & elf::SHF_TLS) return type == elf::SHT_NOBITS ? 4 : 3;
  if (type == elf::SHT_NOBITS) return 5;
  if (flags & elf::SHF_WRITE) return 2;
  if (type == elf::SHT_REL || type == elf::SHT_RELA) return 7;
  if ((flags & elf::SHF_EXECINSTR) == 0) return 1;
  return 0;
}

// Each place's name as the script's own sections are recorded.
void make_orphan_table(Script_placement* p) {
  // Goes through the elements once and notes behind which one the orphans of each place belong. It
  // has to run before an orphan is inserted next to the script's own sections, and it needs a list
  // that is not empty, because it takes the element before the end.
  p->table_made = true;
  bool first = true;
  for (auto it = p->elements.begin(); it != p->elements.end(); ++it) {
    bool was_first = first;
    first = false;
    Script_output_section* d = it->definition;
    if (d == nullptr) continue;
    // Overwritten each time, so it ends up at the last definition with an allocated section.
    if (d->output != nullptr && (d->output->flags() & elf::SHF_ALLOC) != 0) {
      p->places[6].has_location = true;
      p->places[6].location = it;
    }
    bool named = false;
    // These places go by a definition's name, and the first definition with that name wins.
    for (int i : {0, 1, 2, 5, 8}) {
      if (d->name != p->places[i].name) continue;
      named = true;
      if (!p->places[i].has_location) {
        p->places[i].has_location = true;
        p->places[i].location = it;
        // A debugging position found before this definition is dropped, so that the search for one
        // starts again behind it.
        if (i == 5) p->places[9].has_location = false;
      }
    }
    if (named) continue;
    if (!p->places[7].has_location && d->output != nullptr &&
        (d->output->flags() & elf::SHF_ALLOC) != 0 &&
        (d->output->type() == elf::SHT_REL || d->output->type() == elf::SHT_RELA)) {
      p->places[7].has_location = true;
      p->places[7].location = it;
    }
    // Points at the element in front of the first such section, so that orphans inserted after it
    // still precede the debugging sections. The list's first element has nothing in front of it
    // and is passed over.
    if (!p->places[9].has_location && (d->name == ".comment" || is_debugging_name(d->name)) &&
        !was_first) {
      p->places[9].has_location = true;
      p->places[9].location = std::prev(it);
    }
  }
  p->last_place = std::prev(p->elements.end());
}

}  // namespace

// Gives each section that no definition holds an element of its own in the list, next to sections
// of its kind. Runs once for the link: the list stays as it is for later passes, and a second run
// would insert the orphans again.
void Sections_command::place_orphans(Output_layout* layout) {
  Script_placement& p = placement();
  if (p.orphans_placed) return;
  // A definition that no input section reached still has a section when
  // it writes data or moves dot inside.
  for (auto& d : sections_) {
    // A definition that already has a section needs none, and /DISCARD/ must not get one, whatever
    // it contains.
    if (d->output != nullptr || d->name == "/DISCARD/") continue;
    for (const Script_statement& s : d->statements)
      if (s.kind == Script_statement::DATA || s.kind == Script_statement::DOT_ASSIGNMENT) {
        d->output = layout->new_output_section_for_script(d->name, d->header.section_type == 1);
        break;
      }
  }
  p.orphans_placed = true;
  std::unordered_set<const Output_section*> ours;
  for (const auto& d : sections_)
    if (d->output != nullptr) ours.insert(d->output);
  for (Output_section* os : layout->section_list()) {
    if (ours.count(os) != 0 || os->type() == elf::SHT_GROUP) continue;
    // With no elements there is no neighbour to look for. The first orphan starts the list, and
    // the ones after it take the usual way.
    if (p.elements.empty()) {
      p.elements.push_back(Script_placement::Element{nullptr, os, nullptr});
      continue;
    }
    if (!p.table_made) make_orphan_table(&p);
    // The place whose position is borrowed when an orphan's own place has none, with -1 for no
    // substitute. Read-only data (1) goes behind code (0), for example, and bss (5) behind the
    // last allocated section (6).
    static const int fallback[11] = {-1, 0, 1, 2, 3, 6, -1, 0, 0, -1, -1};
    int place = orphan_place_for(os);
    Script_placement::Place& pl = p.places[place];
    if (!pl.has_location) {
      int f = fallback[place];
      // The usual substitute may itself have no position. Writable data then goes behind code, and
      // TLS bss without TLS data goes behind writable data.
      if (place == 2 && !p.places[1].has_location) f = 0;
      if (place == 4 && !p.places[3].has_location) f = 2;
      if (f >= 0 && p.places[f].has_location) {
        pl.has_location = true;
        pl.location = p.places[f].location;
      }
    }
    std::list<Script_placement::Element>::iterator at;
    if (pl.has_location) {
      const Script_placement::Element& e = *pl.location;
      // The orphan takes over the relro state of the element it follows, so that it does not split
      // a run of relro sections. Behind a plain statement it is not relro.
      bool relro = e.definition != nullptr ? e.definition->is_relro
                   : e.orphan != nullptr   ? e.orphan->is_relro()
                                           : false;
      if (relro)
        os->set_is_relro();
      else
        os->clear_is_relro();
      at = p.elements.insert(std::next(pl.location),
                             Script_placement::Element{nullptr, os, nullptr});
    } else {
      os->clear_is_relro();
      at = p.elements.insert(p.last_place, Script_placement::Element{nullptr, os, nullptr});
    }
    // The next orphan of this kind goes behind this one, so orphans of one kind keep the order of
    // the section list. The other iterators in the table survive, as inserting into a std::list
    // does not invalidate them.
    pl.has_location = true;
    pl.location = at;
    // An allocated orphan placed directly behind the last allocated section becomes the last one
    // itself, and later bss orphans follow it.
    if ((os->flags() & elf::SHF_ALLOC) != 0 && p.places[6].has_location &&
        at != p.elements.begin() && p.places[6].location == std::prev(at))
      p.places[6].location = at;
  }
}

// ---------------------------------------------------------------- addresses

Program_segment* Sections_command::set_section_addresses(Global_symbol_table* symtab,
                                                         Output_layout* layout) {
  // Runs one whole layout pass: orphans, regions, constraints and TLS alignment first, then the
  // walk that gives out addresses, then the segments cut from those addresses. It may be called
  // again for each relaxation pass, so state is either reset here or guarded by a flag in the
  // placement. Returns the segment that is to hold the file and program headers, or null if there
  // is none.
  if (!saw_sections_) report_internal_error(__FILE__, __LINE__, "set_section_addresses");
  Script_placement& p = placement();
  place_orphans(layout);
  // Every walk starts from empty regions: a walk of a later relaxation
  // pass does not find them filled by the one before.
  for (Script_memory_region& r : regions_) {
    r.current_offset = 0;
    r.last_section = nullptr;
  }
  p.segments_created = false;
  // The segments belong to the pass that made them; attach_to_phdrs sets these pointers again.
  for (Script_phdr& ph : phdrs_) ph.segment = nullptr;
  // Done once, because it moves output sections from one definition to another and a later pass
  // has to see the result.
  if (!p.constraints_settled) {
    p.constraints_settled = true;
    for (auto& d : sections_) {
      int c = d->header.constraint;
      if (c == 3 && d->output != nullptr) link_error(_("SPECIAL constraints are not implemented"));
      // Constraint 1 fails when the section turned out writable, and constraint 2 when it did not.
      bool failed = d->output != nullptr &&
                    ((c == 1 && (d->output->flags() & elf::SHF_WRITE) != 0) ||
                     (c == 2 && (d->output->flags() & elf::SHF_WRITE) == 0));
      if (!failed) continue;
      bool accepted = false;
      for (auto& other : sections_) {
        // The replacement must have the same name and the opposite constraint, so 1 looks for 2
        // and 2 looks for 1.
        if (other.get() == d.get() || other->name != d->name ||
            other->header.constraint != (c == 1 ? 2 : 1))
          continue;
        if (other->output != nullptr)
          link_error(_("mismatched definition for constrained sections"));
        other->output = d->output;
        // The relro state has to follow the definition that now holds the section, not the one
        // that gave it up.
        if (other->is_relro)
          other->output->set_is_relro();
        else
          other->output->clear_is_relro();
        d->output = nullptr;
        accepted = true;
        break;
      }
      // Without another definition the section stays where it was.
      if (!accepted) link_error(_("no matching section constraint"));
    }
  }
  // The TLS sections share the largest alignment among them.
  Output_section* first_tls = nullptr;
  uint64_t tls_align = 0;
  for (const auto& e : p.elements) {
    Output_section* os = e.definition != nullptr ? e.definition->output : e.orphan;
    if (os == nullptr || (os->flags() & elf::SHF_TLS) == 0) continue;
    if (first_tls == nullptr) first_tls = os;
    tls_align = std::max(tls_align, os->addralign());
  }
  // Raised on the first one, where the TLS segment starts. If .tdata needs 4 and .tbss needs 16,
  // .tdata is aligned to 16. This must precede the walk, which reads the alignment.
  if (first_tls != nullptr) first_tls->set_addralign(tls_align);

  const General_options& options = parameters->options();
  // The -Ttext, -Tdata and -Tbss values are applied here only if saw_segment_start_ is not set.
  bool use_t = !saw_segment_start_ &&
               (options.given_Ttext() || options.given_Tdata() || options.given_Tbss());
  Script_walker w(this, &p, symtab, layout);
  for (const auto& e : p.elements) {
    Output_section* os = e.definition != nullptr ? e.definition->output : e.orphan;
    if (use_t && os != nullptr && (os->flags() & elf::SHF_ALLOC) != 0) {
      bool given = false;
      uint64_t v = 0;
      if (os->name() == ".text" && options.given_Ttext()) {
        given = true;
        v = options.Ttext();
      } else if (os->name() == ".data" && options.given_Tdata()) {
        given = true;
        v = options.Tdata();
      } else if (os->name() == ".bss" && options.given_Tbss()) {
        given = true;
        v = options.Tbss();
      }
      if (given) {
        // The option can push dot forward but not back. On an error dot stays as it was. The load
        // address moves along with it.
        if (v < w.dot)
          link_error(_("dot may not move backward"));
        else if (v != w.dot)
          w.dot = w.load_address = v;
      }
    }
    if (e.definition != nullptr)
      w.walk_definition(e.definition);
    else if (e.orphan != nullptr)
      w.walk_orphan(e.orphan);
    else
      w.walk_top_statement(*e.statement);
  }
  // Evaluated after the walk, so that these expressions can use the symbols and addresses it has
  // set.
  if (saw_phdrs_clause())
    for (Script_phdr& ph : phdrs_)
      if (ph.info.load_address != nullptr)
        ph.load_address_value = ph.info.load_address->eval_without_dot(symtab, layout, true);
  Program_segment* header = create_segments(layout, w.dot_alignment);
  // Later passes make the segments again and would run into the same errors, so only the first
  // pass tells them.
  p.segment_errors_told = true;
  return header;
}

// ---------------------------------------------------------------- segments

namespace {

// The ELF header plus n program headers, in the sizes the format fixes for each class: four
// segments take 52 + 128 = 180 bytes in 32 bits and 64 + 224 = 288 in 64 bits.
uint64_t total_header_size(size_t n) {
  int size = parameters->target().get_size();
  if (size == 32) return 52 + 32 * uint64_t{n};
  if (size == 64) return 64 + 56 * uint64_t{n};
  report_internal_error(__FILE__, __LINE__, "total_header_size");
}

// How far below a load address the headers start, within its page.
uint64_t header_adjustment(uint64_t lma, uint64_t header_size) {
  // With pages of 0x1000 and headers of 0x120 bytes, a load address of 0x10200 gives 0x200, the
  // start of its own page. 0x10100 has too little room below it and gives 0x1100, reaching the
  // page before. If the address is smaller than the headers the subtraction wraps and the result
  // exceeds the address, which is why callers compare the two.
  uint64_t page = script_page_size();
  uint64_t below = lma - header_size;
  return lma - (page == 0 ? below : below / page * page);
}

// A section without a load address of its own is loaded where it runs.
uint64_t section_lma(const Output_section* os) {
  return os->has_load_address() ? os->load_address() : os->address();
}

}  // namespace

Program_segment* Sections_command::create_segments(Output_layout* layout,
                                                   uint64_t dot_alignment) {
  // Cuts segments from the addresses of the finished walk. With a PHDRS clause the script's list
  // decides; otherwise the sections are sorted by load address and a new PT_LOAD starts where one
  // segment cannot cover both neighbours. Returns the segment that is to hold the headers, or null
  // when they are not loaded.
  if (!saw_sections_) report_internal_error(__FILE__, __LINE__, "create_segments");
  const General_options& options = parameters->options();
  if (options.relocatable()) return nullptr;
  Script_placement& p = placement();
  if (saw_phdrs_clause()) return attach_to_phdrs(layout, dot_alignment);
  // Each layout pass makes the segments again; the first tells what is wrong.
  const bool tell = !p.segment_errors_told;

  // The allocated sections in load-address order; ties in list order.
  std::unordered_map<const Output_section*, size_t> position = p.section_positions();
  std::vector<Output_section*> sections;
  layout->collect_allocated_sections(&sections);
  std::erase_if(sections, [](const Output_section* os) { return !os->is_address_valid(); });
  std::stable_sort(sections.begin(), sections.end(), [&](const Output_section* a,
                                                         const Output_section* b) {
    if (section_lma(a) != section_lma(b)) return section_lma(a) < section_lma(b);
    if (a->address() != b->address()) return a->address() < b->address();
    // Sections at the same address, such as empty ones, keep the order of the script's elements. A
    // section missing from that list falls through to the type tests.
    auto pa = position.find(a), pb = position.find(b);
    if (pa != position.end() && pb != position.end() && pa->second != pb->second)
      return pa->second < pb->second;
    bool na = a->type() == elf::SHT_NOBITS, nb = b->type() == elf::SHT_NOBITS;
    if (na != nb) return nb;
    bool ta = (a->flags() & elf::SHF_TLS) != 0, tb = (b->flags() & elf::SHF_TLS) != 0;
    // TLS sections go last among those with contents and first among the NOBITS ones, so that TLS
    // data and TLS bss end up next to each other.
    if (ta != tb) return na ? ta : tb;
    return false;
  });

  // Note, TLS and interpreter segments.
  bool tls_seen = false;
  for (size_t i = 0; i < sections.size(); ++i) {
    Output_section* os = sections[i];
    // Neighbouring notes share one segment. The section that ends the run is then examined in the
    // same turn, since the index has already moved on to it.
    if (os->type() == elf::SHT_NOTE) {
      Program_segment* note =
          layout->make_script_segment(elf::PT_NOTE, segment_flags_for_section(os->flags()));
      note->append_script_section(os);
      while (i + 1 < sections.size() && sections[i + 1]->type() == elf::SHT_NOTE)
        note->append_script_section(sections[++i]);
      if (i + 1 >= sections.size()) break;
      os = sections[++i];
    }
    if ((os->flags() & elf::SHF_TLS) != 0) {
      // The loop below takes a whole run of TLS sections, so reaching this point twice means that
      // something lies between them.
      if (tls_seen && tell) link_error(_("TLS sections are not adjacent"));
      tls_seen = true;
      Program_segment* tls =
          layout->make_script_segment(elf::PT_TLS, segment_flags_for_section(os->flags()));
      tls->append_script_section(os);
      while (i + 1 < sections.size() && (sections[i + 1]->flags() & elf::SHF_TLS) != 0)
        tls->append_script_section(sections[++i]);
      continue;
    }
    if (os->name() == ".interp")
      layout->make_script_segment(elf::PT_INTERP, elf::PF_R)->append_script_section(os);
  }
  // The segments the dynamic loader and the unwinder look for.
  for (Output_section* os : sections) {
    uint32_t type = os->type() == elf::SHT_DYNAMIC       ? uint32_t{elf::PT_DYNAMIC}
                    : os->type() == elf::SHT_ARM_EXIDX   ? uint32_t{elf::PT_ARM_EXIDX}
                    : os->name() == ".eh_frame_hdr"      ? uint32_t{elf::PT_ZOV_EH_FRAME}
                                                         : 0u;
    if (type == 0) continue;
    uint32_t flags = type == elf::PT_DYNAMIC ? elf::PF_R | elf::PF_W : uint32_t{elf::PF_R};
    layout->make_script_segment(type, flags)->append_script_section(os);
  }
  p.segments_created = true;

  // PT_LOAD segments.
  uint64_t page = script_page_size();
  Program_segment* current = nullptr;
  Program_segment* first = nullptr;
  bool read_only = true, in_bss = false;
  uint64_t last_vma = 0, last_lma = 0, last_size = 0;
  for (Output_section* os : sections) {
    uint64_t vma = os->address();
    uint64_t lma = section_lma(os);
    uint64_t size = os->current_data_size();
    // TLS bss does not count, so a section with contents may follow it without starting a new
    // segment.
    bool bss = os->type() == elf::SHT_NOBITS && (os->flags() & elf::SHF_TLS) == 0;
    bool fresh = current == nullptr;
    // A segment has one distance between its run and load addresses, so a section with a different
    // distance cannot join it.
    if (!fresh && lma - vma != last_lma - last_vma) fresh = true;
    // Starts a new segment when whole pages would be wasted in between. With pages of 0x1000 and
    // the last section ending at 0x1800, a section at 0x1f00 or 0x2000 stays in the segment, while
    // one at 0x2100 starts another.
    if (!fresh && page != 0 && round_up(last_lma + last_size, page) < round_up(lma, page))
      fresh = true;
    // A segment's bytes without file contents can only lie at its end, so contents after bss need
    // a segment of their own.
    if (!fresh && in_bss && !bss) fresh = true;
    // Keeps read-only sections out of a writable segment. The reverse is allowed: a read-only
    // section after a writable one stays in the writable segment.
    if (!fresh && read_only && (os->flags() & elf::SHF_WRITE) != 0 && !options.omagic())
      fresh = true;
    if (fresh) {
      current = layout->make_script_segment(elf::PT_LOAD, segment_flags_for_section(os->flags()));
      current->set_addresses(vma, lma);
      current->set_min_p_align(dot_alignment);
      read_only = true;
      in_bss = false;
      if (first == nullptr) first = current;
    }
    current->append_script_section(os);
    if ((os->flags() & elf::SHF_WRITE) != 0) read_only = false;
    // An empty bss section leaves nothing to skip and does not close the segment for what follows.
    if (bss && size != 0) in_bss = true;
    last_vma = vma;
    last_lma = lma;
    last_size = size;
  }
  if (first == nullptr || options.nmagic() || options.omagic()) return nullptr;
  uint64_t h = total_header_size(layout->segments().size());
  uint64_t s = header_adjustment(first->paddr(), h);
  // The headers fit between the start of the page and the first section, so the first segment is
  // simply extended down to the page start. At 0x10200 with 0x120 bytes of headers it then begins
  // at 0x10000.
  if (page != 0 && first->paddr() % page >= h) {
    first->set_addresses(first->vaddr() - s, first->paddr() - s);
    return first;
  }
  // There is not enough address space below the first section, so the headers are not loaded.
  if (first->paddr() < s || first->vaddr() < s) return nullptr;
  if (!regions_.empty()) {
    bool inside = false;
    for (Script_memory_region& r : regions_) {
      uint64_t origin = r.origin->eval_without_dot(nullptr, layout, false);
      uint64_t length = r.length->eval_without_dot(nullptr, layout, false);
      uint64_t from = first->paddr() - s;
      // The range from the start of the headers to the first section must lie in a single region.
      if (origin <= from && origin + length >= from + s) inside = true;
    }
    if (!inside && !p.headers_outside_told) {
      p.headers_outside_told = true;
      link_warning(_("creating a segment to contain the file and program headers outside of "
                     "any MEMORY region"));
    }
  }
  // The headers get a read-only segment of their own, starting on the page boundary below the
  // first section.
  Program_segment* headers = layout->make_script_segment(elf::PT_LOAD, elf::PF_R);
  headers->set_addresses(first->vaddr() - s, first->paddr() - s);
  return headers;
}

Program_segment* Sections_command::attach_to_phdrs(Output_layout* layout,
                                                   uint64_t dot_alignment) {
  // Builds the segments a PHDRS clause lists and puts each allocated section into the ones its
  // definition names. All sections have to be attached before the second loop, because a segment's
  // address comes from its lowest section and the header size from the number of segments.
  Script_placement& p = placement();
  const bool tell = !p.segment_errors_told;
  std::unordered_map<std::string, Script_phdr*> by_name;
  for (Script_phdr& ph : phdrs_) {
    ph.segment = layout->make_script_segment(ph.type, 0);
    // If two entries share a name, the later one is what sections find.
    by_name[ph.name] = &ph;
  }
  p.segments_created = true;
  // A definition without a list takes over the last one given, so this carries on from element to
  // element.
  const std::vector<std::string>* names = nullptr;
  // A list's own faults (names no PHDRS entry has, no PT_LOAD segment or
  // two) are told where it is written, not again for each section after
  // it that takes the same list.
  const std::vector<std::string>* told_list = nullptr;
  // Set by an orphan, which inherits a list that was not written for it: it joins the PT_LOAD
  // segment but not, say, the note segment of the definition before it. It stays set until a
  // definition brings its own list.
  bool load_only = false;
  for (const auto& e : p.elements) {
    Output_section* os = nullptr;
    bool orphan = false, replaced = false;
    if (e.definition != nullptr) {
      if (e.definition->trailer.phdrs != nullptr && !e.definition->trailer.phdrs->empty()) {
        names = e.definition->trailer.phdrs;
        replaced = true;
      }
      os = e.definition->output;
    } else if (e.orphan != nullptr) {
      os = e.orphan;
      orphan = true;
    }
    // Comes after the list was picked up, so even a definition whose section is missing or not
    // allocated passes its list on to the next.
    if (os == nullptr || (os->flags() & elf::SHF_ALLOC) == 0 || !os->is_address_valid()) continue;
    // No list has been given so far. The section goes into the first PT_LOAD entry, and an orphan
    // that is not empty is also reported.
    if (names == nullptr) {
      if (orphan && os->current_data_size() != 0 && tell)
        link_error(_("allocated section %s not in any segment"), os->name().c_str());
      for (Script_phdr& ph : phdrs_)
        if (ph.type == elf::PT_LOAD) {
          ph.segment->append_script_section(os);
          break;
        }
      continue;
    }
    if (orphan)
      load_only = true;
    else if (replaced)
      load_only = false;
    const bool tell_list = tell && names != told_list;
    told_list = names;
    bool in_load = false;
    for (const std::string& n : *names) {
      auto f = by_name.find(n);
      if (f == by_name.end()) {
        if (tell_list) link_error(_("no segment %s"), n.c_str());
        continue;
      }
      Program_segment* seg = f->second->segment;
      if (f->second->type != elf::PT_LOAD) {
        if (!load_only) seg->append_script_section(os);
        continue;
      }
      if (in_load && tell_list) link_error(_("section in two PT_LOAD segments"));
      seg->append_script_section(os);
      in_load = true;
    }
    if (!in_load && tell_list) link_error(_("allocated section not in any PT_LOAD segment"));
  }
  Program_segment* result = nullptr;
  for (Script_phdr& ph : phdrs_) {
    Program_segment* seg = ph.segment;
    // Flags written in the clause replace whatever the segment has gathered by now.
    if (ph.info.has_flags) seg->set_flags(ph.info.flags);
    if (ph.type != elf::PT_LOAD) {
      if (ph.info.load_address != nullptr && tell)
        link_error(_("may only specify load address for PT_LOAD segment"));
      continue;
    }
    seg->set_min_p_align(dot_alignment);
    // The segment starts at the section with the lowest load address. An empty segment stays at 0
    // unless the clause gives it an address.
    Output_section* low = seg->lowest_lma_section();
    uint64_t vma = 0, lma = 0;
    if (low != nullptr) {
      vma = low->address();
      lma = section_lma(low);
    }
    if (ph.info.load_address != nullptr) {
      if (low != nullptr && low->has_load_address() && tell)
        link_warning(_("PHDRS load address overrides section %s load address"),
                     low->name().c_str());
      // Replaces the load address alone; the run address still comes from the section.
      lma = ph.load_address_value;
    }
    if (ph.info.filehdr != ph.info.phdrs) {
      if (tell) link_error(_("using only one of FILEHDR and PHDRS is not currently supported"));
    } else if (ph.info.filehdr) {
      uint64_t s = header_adjustment(lma, total_header_size(layout->segments().size()));
      // Moves the start of the segment down to make room for the headers, if there is that much
      // below both addresses.
      if (lma >= s && vma >= s) {
        lma -= s;
        vma -= s;
      } else {
        if (tell) link_error(_("sections loaded on first page without room for file and program headers "
                     "are not supported"));
      }
      if (result != nullptr && tell)
        link_error(_("using FILEHDR and PHDRS on more than one PT_LOAD segment is not currently "
                     "supported"));
      result = seg;
    }
    seg->set_addresses(vma, lma);
  }
  return result;
}

// Brings the sections into the order of the script's elements. One the script does not know ranks
// as SIZE_MAX and goes to the end, and the stable sort keeps such sections in the order they came
// in.
void Sections_command::order_unattached_sections(std::vector<Output_section*>* sections) {
  std::unordered_map<const Output_section*, size_t> position = placement().section_positions();
  auto place = [&](const Output_section* os) {
    auto found = position.find(os);
    return found == position.end() ? SIZE_MAX : found->second;
  };
  std::stable_sort(sections->begin(), sections->end(),
                   [&](const Output_section* a, const Output_section* b) {
                     return place(a) < place(b);
                   });
}

void Sections_command::put_headers_in_phdrs(Output_data* file_header, Output_data* phdrs) {
  if (!saw_phdrs_clause()) report_internal_error(__FILE__, __LINE__, "put_headers_in_phdrs");
  for (Script_phdr& ph : phdrs_) {
    // PT_LOAD entries are passed over here: attach_to_phdrs has already moved the address of such
    // a segment down and returned it to the caller. This covers entries such as PT_PHDR, and it
    // needs the segments of the current pass.
    if (ph.type == elf::PT_LOAD || ph.segment == nullptr) continue;
    if (ph.info.phdrs) ph.segment->add_initial_output_data(phdrs);
    if (ph.info.filehdr) ph.segment->add_initial_output_data(file_header);
  }
}

// Estimates how many segments will be made while they do not exist yet, so that room for the
// headers can be reckoned with. Once they have been created the answer is 0, since nothing more is
// expected.
size_t Sections_command::count_expected_segments(const Output_layout* layout) const {
  if (placement_ != nullptr && placement_->segments_created) return 0;
  if (saw_phdrs_clause()) return phdrs_.size();
  // Two load segments, a note, TLS and interpreter segment when there are
  // such sections, and the dynamic, unwinding and frame-header segments.
  size_t n = 2;
  bool note = false, tls = false, interp = false, dynamic = false, exidx = false, eh = false;
  for (const Output_section* os : layout->section_list()) {
    if ((os->flags() & elf::SHF_ALLOC) == 0) continue;
    if (os->type() == elf::SHT_NOTE) {
      // Adds one the first time and nothing after that, because !note is then false. The tests
      // below count in the same way.
      n += !note;
      note = true;
    } else if ((os->flags() & elf::SHF_TLS) != 0) {
      n += !tls;
      tls = true;
    } else if (os->name() == ".interp") {
      n += !interp;
      interp = true;
    }
    // These stand outside the chain above, as a section may count both there and here.
    if (os->type() == elf::SHT_DYNAMIC) n += !dynamic, dynamic = true;
    if (os->type() == elf::SHT_ARM_EXIDX) n += !exidx, exidx = true;
    if (os->name() == ".eh_frame_hdr") n += !eh, eh = true;
  }
  return n;
}

}  // namespace vantor
