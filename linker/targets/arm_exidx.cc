// ARM exception-index tables.
#include "arm_exidx.h"

#include "arm.h"

#include <algorithm>
#include <cstring>

#include "diagnostics.h"
#include "dirsearch.h"
#include "elf/byteorder.h"
#include "fileread.h"
#include "object.h"
#include "layout.h"
#include "options.h"
#include "outfile.h"
#include "parameters.h"
#include "symbols.h"
#include "threads.h"

namespace vantor {

// ---------------------------------------------------------------- scanner

template <bool big>
void Exidx_coverage_scanner<big>::record_span(int32_t end, uint32_t deleted, bool was_deleted) {
  if (map_ == nullptr) map_ = std::make_unique<Exidx_offset_map>();
  (*map_)[end] = was_deleted ? -1 : end - static_cast<int32_t>(deleted);
}

template <bool big>
uint32_t Exidx_coverage_scanner<big>::process_exidx_section(const Exidx_input_record* record,
                                                            const unsigned char* contents,
                                                            uint32_t size,
                                                            std::unique_ptr<Exidx_offset_map>* map) {
  map->reset();
  if (size % 8 != 0) {
    link_error(_("uneven .ARM.exidx section size in %s section %u"),
               record->object->name().c_str(), record->shndx);
    last_record_ = record;
    last_kind_ = entry_none;
    return 0;
  }
  if (map_ != nullptr) vantor_fail("process_exidx_section");
  uint32_t deleted = 0;
  bool previous = false;
  for (uint32_t i = 0; i < size; i += 8) {
    bool drop = step(elf::Endian<big>::r32(contents + i + 4), &last_kind_, &last_inline_);
    if (i != 0 && drop != previous) record_span(static_cast<int32_t>(i) - 1, deleted, previous);
    if (drop) deleted += 8;
    previous = drop;
  }
  if (map_ != nullptr) record_span(static_cast<int32_t>(size) - 1, deleted, previous);
  *map = std::move(map_);
  last_record_ = record;
  return deleted;
}

template <bool big>
bool Exidx_coverage_scanner<big>::step(uint32_t w, Entry_kind* kind, uint32_t* inline_word) const {
  bool drop;
  if (w == exidx_cantunwind) {
    drop = *kind == entry_cantunwind;
    *kind = entry_cantunwind;
  } else if ((w & 0x80000000u) != 0) {
    drop = merge_ && *kind == entry_inline && *inline_word == w;
    *kind = entry_inline;
    *inline_word = w;
  } else {
    drop = false;
    *kind = entry_normal;
  }
  return drop && delete_;
}

template <bool big>
typename Exidx_coverage_scanner<big>::Section_summary Exidx_coverage_scanner<big>::summarize(
    const unsigned char* contents, uint32_t size) const {
  Section_summary summary;
  if (size == 0 || size % 8 != 0 || contents == nullptr) return summary;
  summary.scanned = true;
  summary.first_word = elf::Endian<big>::r32(contents + 4);
  for (uint32_t i = 0; i < size; i += 8) {
    bool drop = step(elf::Endian<big>::r32(contents + i + 4), &summary.final_kind,
                     &summary.final_inline);
    if (i != 0 && drop) summary.interior_drop = true;
  }
  return summary;
}

template <bool big>
typename Exidx_coverage_scanner<big>::Quick_result Exidx_coverage_scanner<big>::take_whole(
    const Exidx_input_record* record, const Section_summary& summary, uint32_t size) {
  if (!summary.scanned || summary.interior_drop) return scan;
  Entry_kind kind = last_kind_;
  uint32_t inline_word = last_inline_;
  bool first_deleted = step(summary.first_word, &kind, &inline_word);
  if (first_deleted && size != 8) return scan;
  last_kind_ = summary.final_kind;
  if (summary.final_kind == entry_inline) last_inline_ = summary.final_inline;
  last_record_ = record;
  return first_deleted ? all_deleted : whole;
}

template <bool big>
const Exidx_input_record* Exidx_coverage_scanner<big>::append_cantunwind_if_needed() {
  if (last_kind_ == entry_cantunwind || last_record_ == nullptr) return nullptr;
  last_kind_ = entry_cantunwind;
  return last_record_;
}

// ---------------------------------------------------------------- merged

template <bool big>
Arm_exidx_merged_section<big>::Arm_exidx_merged_section(const Exidx_input_record& record,
                                                        std::unique_ptr<Exidx_offset_map> map,
                                                        uint32_t deleted)
    : Output_relaxed_input_section(record.object, record.shndx),
      record_(record),
      map_(std::move(map)) {
  if (deleted == 0 || deleted >= record.size || map_ == nullptr)
    vantor_fail("Arm_exidx_merged_section");
  contents_.resize(record.size - deleted);
  set_data_size(contents_.size());
}

template <bool big>
void Arm_exidx_merged_section<big>::build_contents(const unsigned char* contents, uint32_t size) {
  int64_t in_start = 0, out_start = 0;
  for (const auto& [in_end, out_end] : *map_) {
    if (in_end < in_start) vantor_fail("build_contents");
    if (out_end != -1) {
      int64_t length = int64_t{in_end} - in_start + 1;
      if (length != int64_t{out_end} - out_start + 1 || in_end >= static_cast<int64_t>(size) ||
          out_end >= static_cast<int64_t>(contents_.size()))
        vantor_fail("build_contents");
      memcpy(contents_.data() + out_start, contents + in_start, static_cast<size_t>(length));
      out_start += length;
    }
    in_start = int64_t{in_end} + 1;
  }
}

template <bool big>
int64_t Arm_exidx_merged_section<big>::output_offset(int64_t offset) const {
  if (offset < 0 || offset >= record_.size) return -1;
  auto p = map_->lower_bound(static_cast<int32_t>(offset));
  if (p == map_->end()) vantor_fail("do_output_offset");
  if (p->second == -1) return -1;
  return offset + (p->second - p->first);
}

template <bool big>
bool Arm_exidx_merged_section<big>::output_offset(const Relobj* object, unsigned shndx,
                                                  uint64_t offset, uint64_t* out) const {
  if (object != record_.object || shndx != record_.shndx) return false;
  int64_t kept_end = 0;  // the output offset after the kept spans so far
  for (const auto& [in_end, out_end] : *map_) {
    if (static_cast<int64_t>(offset) <= in_end) {
      *out = out_end == -1 ? static_cast<uint64_t>(kept_end)
                           : static_cast<uint64_t>(static_cast<int64_t>(offset) + (out_end - in_end));
      return true;
    }
    if (out_end != -1) kept_end = int64_t{out_end} + 1;
  }
  *out = contents_.size();
  return true;
}

template <bool big>
void Arm_exidx_merged_section<big>::do_write(Output_image_file* of) {
  if (contents_.empty()) return;
  memcpy(of->get_output_view(offset(), contents_.size()), contents_.data(), contents_.size());
}

// ---------------------------------------------------------------- cantunwind

template <bool big>
void Arm_exidx_cantunwind<big>::write_entry(unsigned char* view, uint32_t address) const {
  int64_t offset = static_cast<int32_t>(text_end_() - address);
  if (offset < -0x40000000 || offset > 0x3fffffff)
    link_error(_("PREL31 overflow in EXIDX_CANTUNWIND entry"));
  elf::Endian<big>::w32(view, static_cast<uint32_t>(offset) & 0x7fffffffu);
  elf::Endian<big>::w32(view + 4, exidx_cantunwind);
}

template <bool big>
void Arm_exidx_cantunwind<big>::do_write(Output_image_file* of) {
  write_entry(of->get_output_view(offset(), 8), static_cast<uint32_t>(address()));
}

// ---------------------------------------------------------------- plan

uint32_t exidx_plan_generation() {
  static uint32_t generation = 0;
  return ++generation;
}

template <bool big>
Exidx_coverage_plan<big> plan_exidx_coverage(const std::vector<Exidx_text_section>& texts,
                                             const Exidx_coverage_inputs<big>& inputs) {
  Exidx_coverage_plan<big> plan;
  Exidx_coverage_scanner<big> scanner(inputs.merge_exidx_entries, inputs.delete_entries);
  const uint32_t generation = exidx_plan_generation();
  auto close_text = [&]() {
    if (const Exidx_input_record* r = scanner.append_cantunwind_if_needed())
      plan.pieces.push_back({Exidx_table_piece<big>::cantunwind, r, nullptr});
  };
  // Each text's look-up and the reading of its table; the scan in order
  // below then only takes tables whole or rescans the few that lose
  // entries.
  struct Looked_up {
    const Exidx_input_record* record = nullptr;
    bool in_output = false;
    const unsigned char* contents = nullptr;
    uint32_t size = 0;
    typename Exidx_coverage_scanner<big>::Section_summary summary;
  };
  // Finds a text's table; its entries are read by summarize.
  auto locate = [&](size_t i, Looked_up& f) {
    f = Looked_up{};
    f.record = inputs.record_for_text(texts[i]);
    if (f.record == nullptr || f.record->has_errors) return;
    f.in_output = inputs.in_output_section(f.record);
    if (!f.in_output) return;
    f.contents = inputs.contents(f.record, &f.size);
  };
  auto summarize = [&](Looked_up& f) {
    if (f.in_output) f.summary = scanner.summarize(f.contents, f.size);
  };
  auto take = [&](const Looked_up& f) {
    const Exidx_input_record* rec = f.record;
    if (rec == nullptr || rec->has_errors) {
      close_text();
      return;
    }
    if (!f.in_output) {
      if (inputs.unreported != nullptr) {
        *inputs.unreported = true;
        close_text();
        return;
      }
      const char* format = _("unwinding may not work because EXIDX input section %u of %s is not in "
                             "EXIDX output section");
      if (inputs.script_has_sections)
        link_warning(format, rec->shndx, rec->object->name().c_str());
      else
        link_error(format, rec->shndx, rec->object->name().c_str());
      close_text();
      return;
    }
    const uint32_t size = f.size;
    const unsigned char* contents = f.contents;
    rec->scanned_mark = generation;
    switch (scanner.take_whole(rec, f.summary, size)) {
      case Exidx_coverage_scanner<big>::whole:
        if (plan.first_text == nullptr) plan.first_text = rec;
        plan.pieces.push_back({Exidx_table_piece<big>::kept, rec, nullptr});
        return;
      case Exidx_coverage_scanner<big>::all_deleted:
        plan.dropped.push_back(rec);
        return;
      case Exidx_coverage_scanner<big>::scan:
        break;
    }
    std::unique_ptr<Exidx_offset_map> map;
    uint32_t deleted = scanner.process_exidx_section(rec, contents, size, &map);
    if (deleted == size && size % 8 == 0) {
      plan.dropped.push_back(rec);
      return;
    }
    if (plan.first_text == nullptr && size % 8 == 0) plan.first_text = rec;
    if (deleted == 0) {
      plan.pieces.push_back({Exidx_table_piece<big>::kept, rec, nullptr});
      return;
    }
    auto merged = std::make_unique<Arm_exidx_merged_section<big>>(*rec, std::move(map), deleted);
    merged->build_contents(contents, size);
    plan.pieces.push_back({Exidx_table_piece<big>::merged, rec, std::move(merged)});
  };
  // One text at a time; the tables a few texts ahead are found and
  // fetched into the cache while the present one is scanned.
  constexpr size_t ahead = 16;
  Looked_up window[ahead];
  for (size_t i = 0; i < texts.size() && i < ahead; ++i) locate(i, window[i]);
  for (size_t i = 0; i < texts.size(); ++i) {
    Looked_up& f = window[i % ahead];
    summarize(f);
    take(f);
    if (i + ahead < texts.size()) {
      locate(i + ahead, f);
      if (f.contents != nullptr) __builtin_prefetch(f.contents);
    }
  }
  close_text();
  for (const Exidx_input_record* rec : inputs.taken)
    if (rec->scanned_mark != generation) plan.dropped.push_back(rec);
  return plan;
}

// ---------------------------------------------------------------- reading

namespace {

// Records exidx section `shndx` (header `h`) as describing section `link`.
template <bool big, typename Header>
void make_exidx_input_section(Arm_relobj<big>* object, unsigned shndx, const elf::Shdr& h,
                              unsigned link, const Header& header) {
  const unsigned shnum = object->shnum();
  elf::Shdr text{};
  if (link < shnum) text = header(link);
  // Already recorded: the object's sections were read before.
  if (object->exidx_record_at(shndx) != nullptr) return;
  // An alignment that is no power of two is reported where the section is
  // placed, and taken as 1 there; so here.
  uint64_t align = h.sh_addralign;
  if ((align & (align - 1)) != 0 || align > UINT32_MAX) align = 1;
  Exidx_input_record* record = object->own_exidx_record(
      Exidx_input_record{object, shndx, link, static_cast<uint32_t>(h.sh_size),
                         static_cast<uint32_t>(align), static_cast<uint32_t>(text.sh_size),
                         false});
  record->file_offset = h.sh_offset;
  object->file_exidx_record(shndx, record);
  // Names only for the messages: a link reads thousands of these sections.
  auto name = [&]() { return object->do_section_name(shndx); };
  const char* oname = object->name().c_str();
  // (A table for another table would be filed where that table's own
  // record is.)
  if (link == 0 || link >= shnum || text.sh_type == elf::SHT_ARM_EXIDX) {
    link_error(_("EXIDX section %s(%u) links to invalid section %u in %s"), name().c_str(), shndx,
               link, oname);
    record->has_errors = true;
    if (link >= shnum || text.sh_type == elf::SHT_ARM_EXIDX) return;
  } else {
    if (const Exidx_input_record* other = object->file_exidx_record(link, record)) {
      link_error(_("EXIDX sections %s(%u) and %s(%u) both link to text section%s(%u) in %s"),
                 name().c_str(), shndx, object->do_section_name(other->shndx).c_str(),
                 other->shndx, object->do_section_name(link).c_str(), link, oname);
      record->has_errors = true;
    }
  }
  if ((text.sh_flags & elf::SHF_ALLOC) == 0) {
    link_error(_("EXIDX section %s(%u) links to non-allocated section %s(%u)  in %s"),
               name().c_str(), shndx, object->do_section_name(link).c_str(), link, oname);
    record->has_errors = true;
  } else if ((text.sh_flags & elf::SHF_EXECINSTR) == 0) {
    link_warning(_("EXIDX section %s(%u) links to non-executable section %s(%u) in %s"),
                 name().c_str(), shndx, object->do_section_name(link).c_str(), link, oname);
  }
}

// The text section an exidx section without a link describes: the section
// of the section symbol of its first PREL31 relocation at offset 0.
template <bool big>
unsigned find_linked_text_section(Arm_relobj<big>* object, unsigned reloc_shndx) {
  elf::Shdr rh = object->do_section_header(reloc_shndx);
  bool rela = rh.sh_type == elf::SHT_RELA;
  unsigned entsize = rela ? elf::Sizes<32>::rela : elf::Sizes<32>::rel;
  uint64_t size = 0;
  const unsigned char* relocs = object->section_bytes(reloc_shndx, &size, false);
  unsigned symtab = object->symtab_shndx();
  if (relocs == nullptr || symtab == 0 || symtab >= object->shnum()) return 0;
  elf::Shdr sh = object->do_section_header(symtab);
  uint64_t syms_size = 0;
  const unsigned char* syms = object->section_bytes(symtab, &syms_size, false);
  if (syms == nullptr) return 0;
  uint64_t local_count = std::min<uint64_t>(sh.sh_info, syms_size / elf::Sizes<32>::sym);
  for (uint64_t p = 0; p + entsize <= size; p += entsize) {
    elf::Rel rel = elf::Records<32, big>::rel(relocs + p, rela);
    if (rel.r_type != elf::R_ARM_PREL31 && rel.r_type != elf::R_ARM_SBREL31) continue;
    if (rel.r_sym == 0 || rel.r_sym >= local_count || rel.r_offset != 0) continue;
    elf::Sym sym = elf::Records<32, big>::sym(syms + uint64_t{rel.r_sym} * elf::Sizes<32>::sym);
    if (elf::elf_st_type(sym.st_info) != elf::STT_SECTION) return 0;
    unsigned shndx = sym.st_shndx;
    if (shndx == elf::SHN_XINDEX) {
      bool ordinary;
      return object->resolve_extended_shndx(rel.r_sym, &ordinary);
    }
    return shndx >= elf::SHN_LORESERVE ? 0 : shndx;
  }
  return 0;
}

}  // namespace

template <bool big>
void read_exidx_sections(Arm_relobj<big>* object, const unsigned char* headers) {
  const unsigned shnum = object->shnum();
  auto header = [&](unsigned i) {
    return headers != nullptr ? elf::Records<32, big>::shdr(headers + uint64_t{i} * elf::Sizes<32>::shdr)
                              : object->do_section_header(i);
  };
  if (shnum < 2) {
    object->set_merge_flags_and_attributes(false);
    return;
  }
  // Most sections are told apart by their type alone: a header is read
  // whole only where more of it is needed.
  auto type_of = [&](unsigned i) -> uint32_t {
    return headers != nullptr
               ? elf::Endian<big>::r32(headers + uint64_t{i} * elf::Sizes<32>::shdr + 4)
               : header(i).sh_type;
  };
  bool must_merge = false;
  std::vector<unsigned> deferred;
  size_t exidx_count = 0;
  for (unsigned i = 1; i < shnum; ++i)
    if (type_of(i) == elf::SHT_ARM_EXIDX) ++exidx_count;
  object->reserve_exidx_records(exidx_count);
  for (unsigned i = 1; i < shnum; ++i) {
    const uint32_t type = type_of(i);
    if (!must_merge &&
        ((type != elf::SHT_STRTAB && type != elf::SHT_SYMTAB) ||
         (type == elf::SHT_SYMTAB && header(i).sh_size > elf::Sizes<32>::sym)))
      must_merge = true;
    if (type != elf::SHT_ARM_EXIDX) continue;
    const elf::Shdr h = header(i);
    unsigned link = object->elf_reader().adjust_section_index(h.sh_link);
    if (link != 0)
      make_exidx_input_section(object, i, h, link, header);
    else
      deferred.push_back(i);
    if ((h.sh_flags & elf::SHF_LINK_ORDER) == 0)
      link_warning(_("SHF_LINK_ORDER not set in EXIDX section %s of %s"),
                   object->do_section_name(i).c_str(), object->name().c_str());
  }
  if (!must_merge) {
    object->set_merge_flags_and_attributes(false);
    return;
  }
  if (deferred.empty()) return;
  std::map<unsigned, unsigned> reloc_of;
  for (unsigned i = 1; i < shnum; ++i) {
    elf::Shdr h = header(i);
    if (h.sh_type != elf::SHT_REL && h.sh_type != elf::SHT_RELA) continue;
    unsigned info = object->elf_reader().adjust_section_index(h.sh_info);
    if (info >= shnum) {
      object->report_error(_("relocation section %u has invalid info %u"), i, info);
      continue;
    }
    auto ins = reloc_of.emplace(info, i);
    if (!ins.second)
      object->report_error(_("section %u has multiple relocation sections %u and %u"), info, i,
                           ins.first->second);
  }
  for (unsigned i : deferred) {
    auto p = reloc_of.find(i);
    unsigned text = p == reloc_of.end() ? 0 : find_linked_text_section(object, p->second);
    make_exidx_input_section(object, i, header(i), text, header);
  }
}

template <bool big>
std::vector<Exidx_text_section> exidx_text_order(const Input_object_list* objects,
                                                 std::vector<const Output_section*>* listed) {
  // The output sections of the texts the tables describe, in the order
  // first described.  Each piece of the objects finds its own on the
  // link's threads; the pieces' lists are joined in order.
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  constexpr size_t piece = 64;
  const size_t pieces = (relobjs.size() + piece - 1) / piece;
  std::vector<std::vector<const Output_section*>> found(pieces);
  auto by_index = [](const Exidx_input_record* a, const Exidx_input_record* b) {
    return a->shndx < b->shndx;
  };
  const int threads = step_thread_count(Thread_phase::middle, pieces, parameters->input_bytes());
  run_for_each_index(pieces, threads, [&](size_t k) {
    std::vector<const Output_section*>& sections = found[k];
    std::vector<const Exidx_input_record*> own;
    const Output_section* last = nullptr;
    for (size_t o = k * piece; o < relobjs.size() && o < (k + 1) * piece; ++o) {
      auto* object = static_cast<Arm_relobj<big>*>(relobjs[o]);
      own.clear();
      for (const Exidx_input_record& record : object->exidx_records()) own.push_back(&record);
      if (!std::is_sorted(own.begin(), own.end(), by_index))
        std::sort(own.begin(), own.end(), by_index);
      for (const Exidx_input_record* record : own) {
        if (record->has_errors || record->link >= object->shnum()) continue;
        const Output_section* os = object->output_section(record->link);
        // Most tables describe text of the section the one before did.
        if (os == last) continue;
        if (!is_real_output_section(os) || (os->flags() & elf::SHF_ALLOC) == 0) continue;
        last = os;
        if (std::find(sections.begin(), sections.end(), os) == sections.end())
          sections.push_back(os);
      }
    }
  });
  std::vector<const Output_section*> sections;
  for (const std::vector<const Output_section*>& some : found)
    for (const Output_section* os : some)
      if (std::find(sections.begin(), sections.end(), os) == sections.end()) sections.push_back(os);
  // Output sections in address order once they have addresses; before,
  // in the layout's order.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Output_section* a, const Output_section* b) {
                     return a->is_address_valid() && b->is_address_valid() &&
                            a->address() < b->address();
                   });
  if (listed != nullptr) *listed = sections;
  std::vector<Exidx_text_section> texts;
  size_t inputs = 0;
  for (const Output_section* os : sections) inputs += os->inputs().size();
  texts.reserve(inputs);
  for (const Output_section* os : sections)
    for (const Output_section::Input& in : os->inputs())
      if ((in.data == nullptr || in.relaxed) && in.object != nullptr)
        texts.push_back({in.object, in.shndx});
  return texts;
}

namespace {

// Copies every table of an object for fix-up run `generation`, straight
// into the object's copy with a few reads of its file rather than a
// mapping each.
template <bool big>
void copy_exidx_tables(Arm_relobj<big>* object, uint32_t generation) {
  thread_local std::vector<Read_span> spans;
  spans.clear();
  std::vector<unsigned char>& copy = object->exidx_copy();
  copy.clear();
  size_t total = 0;
  for (const Exidx_input_record& record : object->exidx_records()) {
    record.copy_at = Exidx_input_record::no_copy;
    if (record.has_errors || record.size == 0 || object->input_file() == nullptr ||
        !object->range_in_file(record.file_offset, record.size))
      continue;
    record.copy_at = static_cast<uint32_t>(total);
    spans.push_back({record.file_offset, record.size, nullptr});
    total += record.size;
  }
  object->exidx_copy_generation() = generation;
  if (spans.empty()) return;
  copy.resize(total);
  // The spans point into the copy in record order; they are read in file
  // order, which must not overlap.
  for (size_t i = 0, at = 0; i < spans.size(); at += spans[i].size, ++i)
    spans[i].buffer = copy.data() + at;
  auto by_offset = [](const Read_span& a, const Read_span& b) { return a.offset < b.offset; };
  if (!std::is_sorted(spans.begin(), spans.end(), by_offset))
    std::sort(spans.begin(), spans.end(), by_offset);
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].offset >= spans[i - 1].offset + spans[i - 1].size) continue;
    // Tables that share bytes are each read by themselves.
    File_read& file = object->input_file()->file();
    for (const Read_span& span : spans)
      file.read_bytes(static_cast<uint64_t>(object->offset()) + span.offset, span.size,
                      span.buffer);
    return;
  }
  object->input_file()->file().read_multiple(static_cast<uint64_t>(object->offset()), spans);
}

// The generation of a copy made while the object was read: good for the
// fix-up run that follows (never one of exidx_plan_generation's).
constexpr uint32_t copied_while_reading = ~uint32_t{0};

}  // namespace

template <bool big>
void copy_exidx_tables_while_reading(Arm_relobj<big>* object) {
  // A relocatable link runs no fix-up.
  if (object->exidx_records().empty() || parameters->options().relocatable()) return;
  copy_exidx_tables(object, copied_while_reading);
}

template <bool big>
Exidx_coverage_plan<big> plan_exidx_output_section(const Output_section* exidx,
                                                   const std::vector<Exidx_text_section>& texts,
                                                   Global_symbol_table* symtab,
                                                   bool delete_entries,
                                                   Exidx_taken_inputs* taken_inputs,
                                                   bool* unreported) {
  Exidx_coverage_inputs<big> in;
  const uint32_t taken = exidx_plan_generation();
  const std::vector<Output_section::Input>& inputs = exidx->inputs();
  in.taken.reserve(inputs.size());
  // The inputs' places are listed while their records are at hand.
  if (taken_inputs != nullptr) {
    taken_inputs->mark = taken;
    taken_inputs->next.assign(inputs.size(), Exidx_taken_inputs::no_next);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Output_section::Input& input = inputs[i];
    if (input.data != nullptr || input.object == nullptr) continue;
    auto* object = static_cast<Arm_relobj<big>*>(input.object);
    Exidx_input_record* record = object->exidx_record_at(input.shndx);
    if (record == nullptr || record->shndx != input.shndx) vantor_fail("fix_exidx_coverage");
    record->taken_mark = taken;
    in.taken.push_back(record);
    if (taken_inputs == nullptr) continue;
    if (record->inputs_mark != taken) {
      record->inputs_mark = taken;
      record->first_input = i;
    } else {
      taken_inputs->next[record->last_input] = i;
    }
    record->last_input = i;
  }
  in.record_for_text = [symtab](const Exidx_text_section& t) -> const Exidx_input_record* {
    auto* object = static_cast<Arm_relobj<big>*>(t.object);
    if (symtab != nullptr && symtab->section_was_folded(t.object, t.shndx)) return nullptr;
    const Exidx_input_record* record = object->exidx_record_at(t.shndx);
    return record == nullptr || record->link != t.shndx ? nullptr : record;
  };
  in.in_output_section = [taken](const Exidx_input_record* r) { return r->taken_mark == taken; };
  in.contents = [taken](const Exidx_input_record* r, uint32_t* size) -> const unsigned char* {
    auto* object = static_cast<Arm_relobj<big>*>(r->object);
    // The tables are copied, a few bytes a file: what reading them mapped
    // of a file kept mapped whole goes back at once, and not every input
    // is resident by the end of the fix-up.
    if (object->exidx_copy_generation() != taken &&
        object->exidx_copy_generation() != copied_while_reading) {
      copy_exidx_tables(object, taken);
      if (object->input_file() != nullptr) object->input_file()->file().release_resident_pages();
    }
    if (r->copy_at != Exidx_input_record::no_copy) {
      *size = r->size;
      return object->exidx_copy().data() + r->copy_at;
    }
    uint64_t n = 0;
    const unsigned char* bytes = r->object->section_bytes(r->shndx, &n, false);
    *size = bytes == nullptr ? 0 : static_cast<uint32_t>(std::min<uint64_t>(n, r->size));
    return bytes;
  };
  // The tables are read without the files' locks: this runs in the layout
  // task, when no other task touches an input file, and no pointer into
  // the tables outlives the fix-up (merged tables copy their entries).
  // The next task that locks a file releases any view the reading made.
  // They are read in text order on this thread: looked up side by side,
  // by file, the texts took longer to group and to read back than the
  // look-ups themselves.
  in.merge_exidx_entries = parameters->options().merge_exidx_entries();
  in.delete_entries = delete_entries;
  in.script_has_sections = false;
  in.unreported = unreported;
  return plan_exidx_coverage<big>(texts, in);
}

namespace {

// Frees every object's copy of its tables.
template <bool big>
void release_exidx_copies(const Input_object_list* objects) {
  for (Relobj* base : objects->relobjs()) {
    auto* object = static_cast<Arm_relobj<big>*>(base);
    object->exidx_copy_generation() = 0;
    std::vector<unsigned char>().swap(object->exidx_copy());
  }
}

// Whether every table of the object that the fix-up reads is in the copy
// made while the object was read.
template <bool big>
bool exidx_tables_copied(const Arm_relobj<big>* object) {
  const std::vector<Arm_exidx_input_section>& records = object->exidx_records();
  if (records.empty()) return true;
  if (const_cast<Arm_relobj<big>*>(object)->exidx_copy_generation() != copied_while_reading)
    return false;
  for (const Exidx_input_record& record : records)
    if (!record.has_errors && record.copy_at == Exidx_input_record::no_copy) return false;
  return true;
}

}  // namespace

// Beside the reading of relocations, which looks at no table, text list or
// exidx record: the files are theirs, the tables are read from the copies.
template <bool big>
std::unique_ptr<Exidx_early_plan<big>> list_exidx_early(Output_layout* layout,
                                                        const Input_object_list* objects,
                                                        Global_symbol_table* symtab) {
  const General_options& options = parameters->options();
  if (options.relocatable() || layout->has_sections_clause()) return nullptr;
  Output_section* exidx = nullptr;
  for (Output_section* os : layout->section_list()) {
    if (os->type() != elf::SHT_ARM_EXIDX) continue;
    if (exidx != nullptr) return nullptr;
    exidx = os;
  }
  if (exidx == nullptr || exidx->is_data_size_valid()) return nullptr;
  for (Relobj* object : objects->relobjs())
    if (!exidx_tables_copied(static_cast<const Arm_relobj<big>*>(object))) return nullptr;
  auto early = std::make_unique<Exidx_early_plan<big>>();
  early->exidx = exidx;
  early->symtab = symtab;
  std::vector<const Output_section*> sections;
  early->texts = exidx_text_order<big>(objects, &sections);
  early->lists.push_back({exidx, exidx->input_list_generation(), exidx->inputs().size()});
  for (const Output_section* os : sections)
    early->lists.push_back({os, os->input_list_generation(), os->inputs().size()});
  return early;
}

// Beside the scan, which adds no input to the exidx output section and
// looks at no exidx record or table copy.
template <bool big>
bool plan_exidx_early(Exidx_early_plan<big>* early, const Input_object_list* objects) {
  bool unreported = false;
  early->plan = plan_exidx_output_section<big>(early->exidx, early->texts, early->symtab,
                                               !parameters->options().emit_relocs(),
                                               &early->listed, &unreported);
  std::vector<Exidx_text_section>().swap(early->texts);
  if (unreported) return false;
  // The plan keeps nothing of the copies (merged tables hold their own
  // entries): they go now, and a plan made again reads the files.
  release_exidx_copies<big>(objects);
  return true;
}

template <bool big>
bool exidx_early_plan_stands(const Exidx_early_plan<big>& early, const Output_section* exidx) {
  if (early.exidx != exidx) return false;
  for (const typename Exidx_early_plan<big>::List& list : early.lists)
    if (list.section->input_list_generation() != list.generation ||
        list.section->inputs().size() != list.length)
      return false;
  return true;
}

template std::vector<Exidx_text_section> exidx_text_order<false>(
    const Input_object_list*, std::vector<const Output_section*>*);
template std::vector<Exidx_text_section> exidx_text_order<true>(
    const Input_object_list*, std::vector<const Output_section*>*);
template Exidx_coverage_plan<false> plan_exidx_output_section<false>(
    const Output_section*, const std::vector<Exidx_text_section>&, Global_symbol_table*, bool,
    Exidx_taken_inputs*, bool*);
template Exidx_coverage_plan<true> plan_exidx_output_section<true>(
    const Output_section*, const std::vector<Exidx_text_section>&, Global_symbol_table*, bool,
    Exidx_taken_inputs*, bool*);
template std::unique_ptr<Exidx_early_plan<false>> list_exidx_early<false>(
    Output_layout*, const Input_object_list*, Global_symbol_table*);
template std::unique_ptr<Exidx_early_plan<true>> list_exidx_early<true>(
    Output_layout*, const Input_object_list*, Global_symbol_table*);
template bool plan_exidx_early<false>(Exidx_early_plan<false>*, const Input_object_list*);
template bool plan_exidx_early<true>(Exidx_early_plan<true>*, const Input_object_list*);
template bool exidx_early_plan_stands<false>(const Exidx_early_plan<false>&, const Output_section*);
template bool exidx_early_plan_stands<true>(const Exidx_early_plan<true>&, const Output_section*);

// In a relocatable output each exception-index section links to the output
// section of the text its first input describes.
template <bool big>
void Target_arm<big>::set_exidx_section_links(Output_layout* layout) {
  for (Output_section* os : layout->section_list()) {
    if (os->type() != elf::SHT_ARM_EXIDX) continue;
    const Output_section::Input* first = nullptr;
    for (const Output_section::Input& input : os->inputs())
      if (input.data == nullptr && input.object != nullptr) {
        first = &input;
        break;
      }
    if (first == nullptr) continue;
    const Exidx_input_record* record =
        static_cast<Arm_relobj<big>*>(first->object)->exidx_record_at(first->shndx);
    if (record == nullptr || record->shndx != first->shndx) vantor_fail("set_exidx_section_link");
    // A table whose link was bad was reported when it was read.
    if (record->link == 0 || record->link >= first->object->shnum()) continue;
    if (const Output_section* text = first->object->output_section(record->link))
      os->set_link_section(text);
  }
}

// The fix-up, before the first layout pass: the tables follow their text,
// covered text is closed by cantunwind entries, and repeated entries are
// merged away (a section with some entries left becomes a merged section
// that stands for it).  With --emit-relocs every entry stays: the output
// relocations were counted when the inputs were scanned.
template <bool big>
void Target_arm<big>::fix_exidx_coverage(Output_layout* layout, const Input_object_list* objects,
                                         Global_symbol_table* symtab) {
  const General_options& options = parameters->options();
  if (options.relocatable()) {
    set_exidx_section_links(layout);
    return;
  }
  Output_section* exidx = nullptr;
  for (Output_section* os : layout->section_list()) {
    if (os->type() != elf::SHT_ARM_EXIDX) continue;
    if (exidx != nullptr) {
      link_error(_("multiple SHT_ARM_EXIDX sections %s and %s in a non-relocatable link"),
                 exidx->name().c_str(), os->name().c_str());
      continue;
    }
    exidx = os;
  }
  // A plan made while the relocations were read stands if the lists it
  // was made from are as they were.
  std::unique_ptr<Exidx_early_plan<big>> early = std::move(early_exidx_);
  if (exidx == nullptr || exidx->is_data_size_valid()) return;
  const bool delete_entries = !options.emit_relocs();
  Exidx_taken_inputs listed;
  Exidx_coverage_plan<big> plan;
  if (early != nullptr && exidx_early_plan_stands(*early, exidx)) {
    plan = std::move(early->plan);
    listed = std::move(early->listed);
  } else {
    std::vector<Exidx_text_section> texts = exidx_text_order<big>(objects);
    plan = plan_exidx_output_section<big>(exidx, texts, symtab, delete_entries, &listed);
  }
  early.reset();
  release_exidx_copies<big>(objects);
  // The inputs as the plan listed them: every taken input of an exidx
  // section, in list order, the first in its record, each one's next in
  // `next_taken`.
  std::vector<Output_section::Input> taken = exidx->take_input_sections();
  // Bytes, not bits: the tables that leave mark theirs side by side.
  std::vector<unsigned char> placed(taken.size(), false);
  constexpr size_t no_next = Exidx_taken_inputs::no_next;
  const uint32_t mark = listed.mark;
  const std::vector<size_t>& next_taken = listed.next;
  if (next_taken.size() != taken.size()) vantor_fail("fix_exidx_coverage");
  auto first_taken = [&](const Exidx_input_record* r) {
    return r->inputs_mark == mark ? r->first_input : no_next;
  };
  auto put_back = [&](size_t i) {
    const Output_section::Input& in = taken[i];
    placed[i] = true;
    if (in.data != nullptr) {
      exidx->add_output_section_data(in.data);
      return;
    }
    uint64_t offset = exidx->add_input_section(in.object, in.shndx, nullptr, in.size, in.align);
    static_cast<Arm_relobj<big>*>(in.object)->set_section_offset(in.shndx, offset);
  };
  auto mark_placed = [&](const Exidx_input_record* r) {
    for (size_t i = first_taken(r); i != no_next; i = next_taken[i]) placed[i] = true;
  };
  for (auto& piece : plan.pieces) {
    const Exidx_input_record* r = piece.record;
    if (piece.kind == Exidx_table_piece<big>::cantunwind) {
      Relobj* object = r->object;
      unsigned link = r->link;
      uint32_t text_size = r->text_size;
      auto entry = std::make_unique<Arm_exidx_cantunwind<big>>(object, link, [=]() {
        const Output_section* os = object->output_section(link);
        return static_cast<uint32_t>(os->address() + object->output_section_offset(link) + text_size);
      });
      exidx->add_output_section_data(entry.get());
      exidx_data_.push_back(std::move(entry));
      continue;
    }
    if (piece.kind == Exidx_table_piece<big>::merged) {
      Arm_exidx_merged_section<big>* merged = piece.merged_section.get();
      exidx->add_relaxed_input_section(merged);
      static_cast<Arm_relobj<big>*>(r->object)->set_merged_exidx_section(r->shndx, merged);
      mark_placed(r);
      exidx_data_.push_back(std::move(piece.merged_section));
      continue;
    }
    for (size_t i = first_taken(r); i != no_next; i = next_taken[i])
      if (!placed[i]) put_back(i);
  }
  // Tables that leave the output: all their entries merged away, or no
  // kept text reaches them (folded, or with errors).  Nearly every table
  // does, when the entries are alike: they leave side by side, a piece of
  // the list each (a table is listed once, and its inputs are its own),
  // and each object touched learns it once afterwards.
  if (delete_entries && !plan.dropped.empty()) {
    const std::vector<const Exidx_input_record*>& dropped = plan.dropped;
    constexpr size_t piece = 4096;
    const size_t pieces = (dropped.size() + piece - 1) / piece;
    std::vector<std::vector<Arm_relobj<big>*>> touched(pieces);
    const int threads = step_thread_count(Thread_phase::middle, pieces, parameters->input_bytes());
    run_for_each_index(pieces, threads, [&](size_t k) {
      Arm_relobj<big>* last = nullptr;
      for (size_t d = k * piece; d < dropped.size() && d < (k + 1) * piece; ++d) {
        const Exidx_input_record* r = dropped[d];
        size_t first = first_taken(r);
        if (first == no_next) continue;
        for (size_t i = first; i != no_next; i = next_taken[i]) placed[i] = true;
        auto* object = static_cast<Arm_relobj<big>*>(r->object);
        object->drop_exidx_section(r->shndx);
        if (object != last) touched[k].push_back(last = object);
      }
    });
    for (const std::vector<Arm_relobj<big>*>& objects : touched)
      for (Arm_relobj<big>* object : objects) object->note_exidx_sections_dropped();
  }
  // Anything else keeps its order after the others.
  for (size_t i = 0; i < taken.size(); ++i)
    if (!placed[i]) put_back(i);
  if (plan.first_text != nullptr)
    exidx->set_link_section(plan.first_text->object->output_section(plan.first_text->link));
  exidx->set_entsize(8);
}

template void Target_arm<false>::fix_exidx_coverage(Output_layout*, const Input_object_list*,
                                                    Global_symbol_table*);
template void Target_arm<true>::fix_exidx_coverage(Output_layout*, const Input_object_list*,
                                                   Global_symbol_table*);

template void read_exidx_sections<false>(Arm_relobj<false>*, const unsigned char*);
template void copy_exidx_tables_while_reading<false>(Arm_relobj<false>*);
template void copy_exidx_tables_while_reading<true>(Arm_relobj<true>*);
template void read_exidx_sections<true>(Arm_relobj<true>*, const unsigned char*);

template class Exidx_coverage_scanner<false>;
template class Exidx_coverage_scanner<true>;
template class Arm_exidx_merged_section<false>;
template class Arm_exidx_merged_section<true>;
template class Arm_exidx_cantunwind<false>;
template class Arm_exidx_cantunwind<true>;
template Exidx_coverage_plan<false> plan_exidx_coverage<false>(
    const std::vector<Exidx_text_section>&, const Exidx_coverage_inputs<false>&);
template Exidx_coverage_plan<true> plan_exidx_coverage<true>(
    const std::vector<Exidx_text_section>&, const Exidx_coverage_inputs<true>&);

}  // namespace vantor
