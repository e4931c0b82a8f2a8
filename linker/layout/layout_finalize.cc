// The end of the output layout: the final sizes, offsets and entry address,
// the map of the output, and the writing of the output file.
#include "layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "incremental.h"
#include "incremental_base.h"
#include "layout_internal.h"
#include "mapfile.h"
#include "options.h"
#include "parameters.h"
#include "reduced_debug.h"
#include "reloc.h"
#include "target.h"

namespace vantor {

// ---------------------------------------------------------------- finalize

uint32_t Output_layout::section_name_offset(const std::string& name) const {
  vantor_assert(section_names_ != nullptr);
  return static_cast<uint32_t>(section_names_->offset_of(name));
}

void Output_layout::report_statistics() const {
  if (section_names_ != nullptr) section_names_->report_statistics("section name pool");
  if (symbol_names_ != nullptr) symbol_names_->report_statistics("output symbol name pool");
  const String_intern_pool* dynamic = dynpool_ != nullptr ? dynpool_.get() : dynamic_names_.get();
  if (dynamic != nullptr) dynamic->report_statistics("dynamic name pool");
  for (Output_section* os : section_list_) os->print_merge_stats();
}

unsigned Output_layout::shstrtab_index() const {
  return shstrtab_ != nullptr ? shstrtab_->out_shndx() : 0;
}

unsigned Output_layout::section_header_count() const {
  return static_cast<unsigned>(header_order_.size() + 1);
}

uint64_t Output_layout::section_headers_offset() const { return section_headers_->offset(); }

uint64_t Output_layout::entry_address(Global_symbol_table* symtab) const {
  const General_options& options = parameters->options();
  bool warn = options.given_entry() && !options.relocatable() && !options.shared();
  const char* name = parameters->entry_symbol();
  Global_symbol* sym = symtab->find_symbol(name, nullptr);
  if (sym != nullptr) {
    if (sym->is_undefined() && warn)
      link_warning(_("entry symbol '%s' exists but is not defined"), name);
    return symbol_output_value(sym);
  }
  char* end;
  uint64_t v = strtoull(name, &end, 0);
  if (*name != '\0' && *end == '\0') return v;
  if (warn) link_warning(_("cannot find entry symbol '%s'"), name);
  return 0;
}

uint64_t Output_layout::finalize_layout(Input_object_list* objects, Global_symbol_table* symtab,
                                        Task* task) {
  const General_options& options = parameters->options();
  symtab_ = symtab;
  bool relocatable = options.relocatable();
  // An update keeps the base's segments: they are there before any
  // section looks for one.
  if (incremental_base_ != nullptr) {
    if (incremental_log_ != nullptr) incremental_base_->check_comdat_groups(*incremental_log_);
    switch (parameters->size_and_endianness()) {
      case 0: adopt_base_segments<32, false>(); break;
      case 1: adopt_base_segments<32, true>(); break;
      case 2: adopt_base_segments<64, false>(); break;
      default: adopt_base_segments<64, true>(); break;
    }
  }
  attach_eh_frame_data();
  make_note_sections();
  sort_input_sections();
  // The back end's own symbols, then its last sections and dynamic entries
  // (its saved dynamic relocations, its PLT and GOT sizes), come before the
  // dynamic sections.
  parameters->target().define_target_symbols(symtab, this);
  parameters->target().finalize_sections(this, objects, symtab);
  count_local_symbols(objects, task);
  link_stabs_sections();
  // Sections made so far go to their segments; later ones go when made.
  for (Output_section* os : section_list_) {
    if ((os->flags() & elf::SHF_ALLOC) == 0 || relocatable)
      unattached_.push_back(os);
    else if (incremental_base_ != nullptr && os->has_fixed_layout())
      attach_restored_section(os);
    else
      attach_allocated_section_to_segment(os);
  }
  sections_attached_ = true;
  if (is_dynamic_link(objects)) create_dynamic_sections(objects, symtab);
  finish_dynamic_section();
  set_dynamic_symbol_size();
  make_stack_segment();

  file_header_ = std::make_unique<Output_file_header>(this, 0);
  if (!relocatable) segment_headers_ = std::make_unique<Output_segment_headers>(this);

  unsigned shndx = 1;
  uint64_t offset;
  if (incremental_base_ != nullptr) {
    offset = set_update_segment_offsets(&shndx);
  } else if (relocatable) {
    // A SECTIONS clause fills each section and orders them; the
    // sections follow the file header in that order.
    std::vector<Output_section*> order = section_list_;
    if (has_sections_clause()) {
      Sections_command& sections = script_settings_->sections_command();
      sections.place_orphans(this);
      sections.set_section_addresses(symtab_, this);
      sections.order_unattached_sections(&order);
      sections.order_unattached_sections(&unattached_);
    }
    file_header_->set_address_and_offset(0, 0);
    offset = file_header_->data_size();
    for (Output_section* os : order) {
      if ((os->flags() & elf::SHF_ALLOC) == 0 && os->type() != elf::SHT_GROUP) continue;
      offset = align_up(offset, os->addralign());
      os->set_address_and_offset(0, offset);
      os->set_out_shndx(shndx++);
      if (os->type() != elf::SHT_NOBITS) offset += os->data_size();
    }
  } else {
    // Relaxation passes: each lays the segments out again from the state
    // saved before the first, until the back end is content.
    const Target& target = parameters->target();
    bool debug = parameters->debug(DEBUG_RELAXATION);
    bool may_relax = target.can_relax() || debug;
    if (has_sections_clause()) script_settings_->sections_command().place_orphans(this);
    if (may_relax) save_relaxation_state();
    for (int pass = 1;; ++pass) {
      shndx = 1;
      offset = relaxation_loop_body(&shndx);
      if (debug) {
        if (pass == 1) {
          relaxation_check_->record_sections(section_list_);
        } else {
          relaxation_check_->verify_sections(section_list_);
          break;
        }
      } else if (!may_relax || !parameters->target().relax(pass, objects, symtab, this, task)) {
        break;
      }
      reset_for_relaxation_pass();
    }
    if (may_relax) discard_relaxation_state();
  }
  // Sections outside the segments live at address 0; local symbols in them
  // read it while the symbol table is made.
  // Their merged data settles its pieces now, for the values of local
  // symbols in it; the sections themselves are placed after the symbol
  // table.
  for (Output_section* os : unattached_) {
    if (!os->is_address_valid()) os->set_address(0);
    os->settle_merged_data();
  }
  // Script and --defsym symbols take their values before the symbol table
  // reads them.
  if (script_settings_ != nullptr) script_settings_->settle_script_symbols(symtab, this);
  create_symtab_sections(objects, symtab);
  if (incremental_log_ != nullptr && !relocatable) {
    // The globals of .symtab as its header gives them: from sh_info on.
    unsigned first = symtab_section_ != nullptr ? symtab_section_->info() : 0;
    unsigned end = symtab->first_global_index() + symtab->output_global_count();
    incremental_log_->create_sections(this, symtab, first, first != 0 && end > first ? end - first : 0);
  }
  set_dynamic_symbol_values();
  // The section name table holds every name; it is the last section.
  shstrtab_ = create_output_section(".shstrtab", elf::SHT_STRTAB, 0, SO_UNSET, false);
  // Unattached sections, then the section name table, then the headers.
  header_order_.clear();
  std::vector<Output_section*> allocated;
  for (Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    for (Output_data* d : seg->data())
      if (d->is_section()) header_order_.push_back(static_cast<Output_section*>(d));
    for (Output_data* d : seg->bss())
      if (d->is_section()) header_order_.push_back(static_cast<Output_section*>(d));
  }
  if (relocatable) {
    for (Output_section* os : section_list_)
      if (os->has_out_shndx()) header_order_.push_back(os);
    // In the order they were numbered in (a script's).
    std::sort(header_order_.begin(), header_order_.end(),
              [](const Output_section* a, const Output_section* b) {
                return a->out_shndx() < b->out_shndx();
              });
  }
  for (Output_section* os : unattached_) {
    if (os->has_out_shndx()) continue;
    os->set_out_shndx(incremental_base_ != nullptr ? update_section_index(os) : shndx++);
    header_order_.push_back(os);
  }
  if (incremental_base_ != nullptr) {
    // In index order, an index nothing took an empty header.
    std::vector<Output_section*> numbered;
    for (Output_section* os : header_order_) {
      const unsigned i = os->out_shndx();
      if (numbered.size() < i) numbered.resize(i, nullptr);
      vantor_assert(numbered[i - 1] == nullptr);
      numbered[i - 1] = os;
    }
    header_order_.swap(numbered);
  }
  // Section names share their tails (".rel.text" holds ".text").
  section_names_ = std::make_unique<String_intern_pool>();
  section_names_->force_suffix_merging();
  for (Output_section* os : header_order_) {
    if (os == nullptr) continue;
    section_names_->add_cstring(os->name(), true);
    // The name a compressed section takes once compressed.
    if (const auto* c = as_compressed_section(os))
      section_names_->add_cstring(c->compressed_name(), true);
  }
  section_names_->assign_offsets();
  std::vector<unsigned char> names(section_names_->get_strtab_size());
  section_names_->write_to_buffer(names.data(), names.size());
  owned_data_.push_back(std::make_unique<Output_data_const>(std::move(names), 1, "** string table"));
  shstrtab_->add_output_section_data(owned_data_.back().get());
  offset = set_section_offsets(offset);
  if (symtab_section_ != nullptr)
    symtab->set_symtab_file_offset(symtab_section_->offset() +
                                   uint64_t{first_global_index_} * symtab_section_->entsize());
  // Relocation sections link to the symbol table their records index.
  for (Output_section* os : section_list_) {
    if (os->should_link_to_dynsym() && dynsym_section_ != nullptr)
      os->set_link_section(dynsym_section_);
    else if (os->should_link_to_symtab() && symtab_section_ != nullptr)
      os->set_link_section(symtab_section_);
  }
  section_headers_ = std::make_unique<Output_section_headers>(this);
  if (incremental_base_ != nullptr) {
    place_outside_segments(section_headers_.get(), nullptr);
    // The file keeps the base's bytes past what this link placed.
    offset = incremental_free_list_.length();
  } else {
    offset = align_up(offset, section_headers_->addralign());
    section_headers_->set_address_and_offset(0, offset);
    offset += section_headers_->data_size();
  }
  file_header_->set_entry(entry_address(symtab));
  // A 32-bit file's offsets are 32-bit words: a layout past them (sections
  // that ask for alignments of gigabytes, say) cannot be written.
  if (parameters->target().get_size() == 32 && offset > 0xffffffffu)
    link_fatal(_("%s: output of %llu bytes is too large for a 32-bit file"),
               parameters->options().output(), static_cast<unsigned long long>(offset));
  output_size_ = offset;
  return offset;
}

// ---------------------------------------------------------------- map

void Output_layout::print_segments_and_sections(Map_file_writer* writer) const {
  auto print_data = [&](const Output_data* d) { d->print_to_mapfile(writer); };
  for (const Program_segment* seg : segment_list_) {
    if (seg->type() != elf::PT_LOAD) continue;
    for (const Output_data* d : seg->data()) print_data(d);
    for (const Output_data* d : seg->bss()) print_data(d);
  }
  for (const Output_section* os : unattached_) print_data(os);
}

// ---------------------------------------------------------------- writing

void Output_layout::begin_output(Input_object_list* objects, Map_file_writer* map_writer) {
  if (map_writer != nullptr && map_writer->file() != nullptr) {
    map_writer->print_discarded_sections(objects);
    print_segments_and_sections(map_writer);
  }
  const General_options& options = parameters->options();
  output_file_ = std::make_unique<Output_image_file>(options.output());
  Output_image_file& of = *output_file_;
  if (incremental_base_ != nullptr) {
    // The output starts from the base's bytes; the places in them that
    // referred to symbols that moved are relocated again first.
    const char* base = options.given_incremental_base() ? options.incremental_base()
                                                        : options.output();
    of.open_over_base(&incremental_base_->base_image(), strcmp(base, options.output()) == 0,
                      output_size_);
    write_restored_sections(&of);
    incremental_base_->patch_changed_symbol_relocs(symtab_, this, &of);
    return;
  }
  if (options.oformat_kind() == OBJECT_FORMAT_BINARY) of.set_is_temporary();
  of.open(output_size_);
}

void Output_layout::write_symbol_entries(Input_object_list* objects, Output_image_file* of) {
  switch (parameters->size_and_endianness()) {
    case 0: write_symbols<32, false>(objects, of); break;
    case 1: write_symbols<32, true>(objects, of); break;
    case 2: write_symbols<64, false>(objects, of); break;
    default: write_symbols<64, true>(objects, of); break;
  }
}

void Output_layout::write_output_sections(Output_image_file* of) {
  for (Output_section* os : section_list_)
    if (os->type() != elf::SHT_NOBITS && os != eh_frame_hdr_section_) os->write(of);
}

void Output_layout::write_data(Output_image_file* of) {
  switch (parameters->size_and_endianness()) {
    case 0: write_section_symbols<32, false>(of); break;
    case 1: write_section_symbols<32, true>(of); break;
    case 2: write_section_symbols<64, false>(of); break;
    default: write_section_symbols<64, true>(of); break;
  }
  file_header_->write(of);
  if (segment_headers_ != nullptr) segment_headers_->write(of);
}

void Output_layout::write_postprocessing_sections(Output_image_file* of) {
  // The frame header's table reads the frames as relocated.
  if (eh_frame_hdr_section_ != nullptr) eh_frame_hdr_section_->write(of);
  // Compressed sections, now that every input section in them is
  // relocated: they follow the section headers, in header order.
  std::vector<Output_compressed_section*> compressed;
  for (Output_section* os : header_order_)
    if (os != nullptr)
      if (Output_compressed_section* c = as_compressed_section(os)) compressed.push_back(c);
  if (!compressed.empty()) {
    link_reduced_debug_sections(header_order_);
    compress_output_sections(compressed);
    uint64_t end = of->filesize();
    for (Output_compressed_section* c : compressed) {
      end = align_up(end, c->addralign());
      c->set_file_offset(end);
      end += c->data_size();
    }
    of->resize(end);
    output_size_ = end;
    for (Output_compressed_section* c : compressed) c->write_compressed(of);
  }
  // The extended indexes, whose entries every symbol writer adds; then the
  // header table, last.
  write_xindex(symtab_xindex_, symtab_shndx_data_, of);
  write_xindex(dynsym_xindex_, dynsym_shndx_data_, of);
  section_headers_->write(of);
}

void Output_layout::finish_output(const std::vector<unsigned char>* chunk_digests) {
  Output_image_file& of = *output_file_;
  write_build_id(&of, chunk_digests);
  if (parameters->options().oformat_kind() == OBJECT_FORMAT_BINARY)
    write_binary(&of);
  else
    of.finish_and_close();
  output_file_.reset();
}

// The raw memory image of the loadable segments, from the lowest load
// address to the end of the last file bytes.
void Output_layout::write_binary(Output_image_file* image) {
  uint64_t low = ~uint64_t{0}, high = 0;
  for (const Program_segment* s : segment_list_) {
    if (s->type() != elf::PT_LOAD || s->filesz() == 0) continue;
    low = std::min(low, s->paddr());
    high = std::max(high, s->paddr() + s->filesz());
  }
  Output_image_file out(parameters->options().output());
  out.open(low <= high ? high - low : 0);
  for (const Program_segment* s : segment_list_) {
    if (s->type() != elf::PT_LOAD || s->filesz() == 0) continue;
    memcpy(out.get_output_view(s->paddr() - low, s->filesz()),
           image->get_output_view(s->offset(), s->filesz()), s->filesz());
  }
  out.finish_and_close();
}

}  // namespace vantor
