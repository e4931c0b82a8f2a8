// The parsed SECTIONS, MEMORY and PHDRS commands.
#include "script_sections.h"

#include <cstdio>

#include "diagnostics.h"
#include "expression.h"
#include "script.h"

namespace vantor {

// saw_sections_ stays set for good, while in_sections_ is cleared again by finish_sections.
void Sections_command::start_sections() {
  saw_sections_ = true;
  in_sections_ = true;
}

// Goes straight to top_ instead of through push_statement, which would put it inside a section
// still open. From here until finish_output_section, pushed statements land in the new record.
void Sections_command::start_output_section(const char* name, size_t length,
                                            const Script_section_header& h) {
  Script_statement s{Script_statement::OUTPUT_SECTION};
  // Taken before the record is added, so the old size is the new record's index.
  s.section = sections_.size();
  top_.push_back(std::move(s));
  sections_.push_back(std::make_unique<Script_output_section>());
  // Each record is allocated on its own, so this pointer stays valid when sections_ grows.
  current_ = sections_.back().get();
  current_->name.assign(name, length);
  current_->header = h;
}

// Clearing current_ sends the following statements back to the top level. The command takes over
// the trailer's fill and phdrs list and deletes them in its destructor.
void Sections_command::finish_output_section(const Script_section_trailer& trailer) {
  if (current_ != nullptr) current_->trailer = trailer;
  current_ = nullptr;
}

// Only points at the assignment, which must outlive the clause's use of it. The expression field
// stays null, so the destructor does not delete a tree that belongs to the assignment.
void Sections_command::add_symbol_assignment(Script_symbol_assignment* a) {
  Script_statement s{Script_statement::ASSIGNMENT};
  s.name = a->name;
  s.assignment = a;
  s.provide = a->provide;
  s.hidden = a->hidden;
  push_statement(std::move(s));
}

// Has its own kind so that collect_assigned_names does not report "." as a symbol.
void Sections_command::append_dot_assignment(Expression* e) {
  Script_statement s{Script_statement::DOT_ASSIGNMENT};
  s.name = ".";
  s.expression = e;
  push_statement(std::move(s));
}

// The name field carries the message, which settle_symbols prints when the expression gives zero.
void Sections_command::add_assertion(Expression* e, const char* message, size_t length) {
  Script_statement s{Script_statement::ASSERTION};
  s.name.assign(message, length);
  s.expression = e;
  push_statement(std::move(s));
}

void Sections_command::add_entry(const char* name, size_t length) {
  Script_statement s{Script_statement::ENTRY};
  s.name.assign(name, length);
  push_statement(std::move(s));
}

// Copies the specification; its matcher stays null until placement() compiles it.
void Sections_command::add_input_section(const Script_input_section_spec& spec) {
  Script_statement s{Script_statement::INPUT_SECTIONS};
  s.input = spec;
  push_statement(std::move(s));
}

// The sign matters to the printed form only for eight bytes, where it separates SQUAD from QUAD.
void Sections_command::add_data(int size, bool is_signed, Expression* e) {
  Script_statement s{Script_statement::DATA};
  s.data_size = size;
  s.data_signed = is_signed;
  s.expression = e;
  push_statement(std::move(s));
}

// Takes up no space: settle_symbols leaves dot unchanged for it.
void Sections_command::add_fill(Expression* e) {
  Script_statement s{Script_statement::FILL};
  s.expression = e;
  push_statement(std::move(s));
}

// May be called after the section was finished, in which case the last section is opened again. It
// then stays current, so finish_output_section must follow before statements can go to the top
// level. With no section at all the call does nothing.
void Sections_command::set_memory_region(const std::string& name, bool for_load) {
  if (current_ == nullptr && !sections_.empty()) current_ = sections_.back().get();
  if (current_ == nullptr) return;
  (for_load ? current_->load_memory_region : current_->memory_region) = name;
}

void Sections_command::data_segment_align() {
  if (saw_data_segment_align_)
    link_error(_("DATA_SEGMENT_ALIGN may only appear once in a linker script"));
  saw_data_segment_align_ = true;
  // Marks the place of the next top-level statement, so sections already listed stay out of the
  // range. A repeated call reports an error and moves the mark.
  relro_start_ = top_.size();
}

void Sections_command::data_segment_relro_end() {
  if (saw_relro_end_)
    link_error(_("DATA_SEGMENT_RELRO_END may only appear once in a linker script"));
  saw_relro_end_ = true;
  if (!saw_data_segment_align_) {
    link_error(_("DATA_SEGMENT_RELRO_END must follow DATA_SEGMENT_ALIGN"));
    // Without this return relro_start_ would still be 0 and every output section so far would be
    // marked.
    return;
  }
  // Covers the statements between the two calls: with 5 at the first and 9 now, those at 5 to 8
  // are looked at. Output sections added later are not marked.
  for (size_t i = relro_start_; i < top_.size(); ++i)
    if (top_[i].kind == Script_statement::OUTPUT_SECTION) sections_[top_[i].section]->is_relro = true;
}

void Sections_command::add_memory_region(const char* name, size_t length, unsigned attributes,
                                         Expression* origin, Expression* length_expression) {
  if (find_memory_region(name, length) != nullptr)
    link_error(_("region '%.*s' already defined"), static_cast<int>(length), name);
  // A duplicate is stored as well, which keeps its two expressions owned by the command; lookups
  // still return the earlier region.
  regions_.push_back(Script_memory_region{std::string(name, length), attributes, origin,
                                          length_expression});
}

// The result points into a vector, so do not hold it across another add_memory_region. Null means
// no region has exactly this name.
const Script_memory_region* Sections_command::find_memory_region(const char* name,
                                                                 size_t length) const {
  for (const Script_memory_region& r : regions_)
    if (r.name.size() == length && r.name.compare(0, length, name, length) == 0) return &r;
  return nullptr;
}

// One entry is enough for saw_phdrs_clause to answer true once SECTIONS was seen. The load address
// expression now belongs to the command.
void Sections_command::add_phdr(const char* name, size_t length, unsigned type,
                                const Script_phdr_info& info) {
  phdrs_.push_back(Script_phdr{std::string(name, length), type, info});
}

// The first definition with the name answers. Its values are zero until an address walk has set
// them, and the outputs are untouched when the result is false.
bool Sections_command::output_section_info(const std::string& name, uint64_t* address,
                                           uint64_t* load_address, uint64_t* alignment,
                                           uint64_t* size) const {
  // A definition the layout made no section for: where the walk put it.
  for (const auto& d : sections_) {
    if (d->name != name) continue;
    *address = d->evaluated_address;
    *load_address = d->evaluated_load_address;
    *alignment = d->evaluated_alignment;
    *size = 0;
    return true;
  }
  return false;
}

namespace {

// Both tables are indexed by Script_sort_kind and must keep its order. Kind 3 with ".init*" prints
// "SORT_BY_NAME(SORT_BY_ALIGNMENT(.init*))", so the closing entry needs as many parentheses as the
// opening one.
void print_pattern(std::ostream& out, const std::string& name, int sort) {
  static const char* const opens[] = {"", "SORT_BY_NAME(", "SORT_BY_ALIGNMENT(",
                                      "SORT_BY_NAME(SORT_BY_ALIGNMENT(",
                                      "SORT_BY_ALIGNMENT(SORT_BY_NAME(", "SORT_BY_INIT_PRIORITY("};
  static const char* const closes[] = {"", ")", ")", "))", "))", ")"};
  if (sort < 0 || sort > 5) report_internal_error(__FILE__, __LINE__, "print");
  out << opens[sort] << name << closes[sort];
}

void print_statement(std::ostream& out, const Script_statement& s, const char* indent) {
  out << indent;
  switch (s.kind) {
    case Script_statement::ASSIGNMENT:
      // The closing parenthesis below depends on the same two flags; a plain assignment opens
      // none.
      out << (s.provide ? (s.hidden ? "PROVIDE_HIDDEN(" : "PROVIDE(") : s.hidden ? "HIDDEN(" : "")
          << s.name << " = ";
      s.assignment->value->print(out);
      if (s.provide || s.hidden) out << ")";
      break;
    case Script_statement::DOT_ASSIGNMENT:
      out << ". = ";
      s.expression->print(out);
      break;
    case Script_statement::ASSERTION:
      out << "ASSERT(";
      s.expression->print(out);
      out << ", \"" << s.name << "\")";
      break;
    case Script_statement::ENTRY: out << "ENTRY(" << s.name << ")"; break;
    case Script_statement::INPUT_SECTIONS: {
      const Script_input_section_spec& in = s.input;
      if (in.keep) out << "KEEP(";
      if (!in.file.name.empty() && in.file.name != "*") {
        // A file pattern may only be unsorted (0) or sorted by name (1); the other kinds apply to
        // sections.
        if (in.file.sort != 0 && in.file.sort != 1)
          report_internal_error(__FILE__, __LINE__, "print");
        print_pattern(out, in.file.name, in.file.sort);
      }
      if (!in.exclude.empty() || !in.sections.empty()) {
        out << "(";
        if (!in.exclude.empty()) {
          out << "EXCLUDE_FILE(";
          for (size_t i = 0; i < in.exclude.size(); ++i) out << (i > 0 ? ", " : "") << in.exclude[i];
          out << ")";
          if (!in.sections.empty()) out << " ";
        }
        for (size_t i = 0; i < in.sections.size(); ++i) {
          if (i > 0) out << " ";
          print_pattern(out, in.sections[i].name, in.sections[i].sort);
        }
        out << ")";
      }
      if (in.keep) out << ")";
      break;
    }
    case Script_statement::DATA:
      // Any size other than 1, 2 or 4 prints as an eight-byte item, and only there is the sign
      // looked at.
      out << (s.data_size == 1   ? "BYTE("
              : s.data_size == 2 ? "SHORT("
              : s.data_size == 4 ? "LONG("
              : s.data_signed    ? "SQUAD("
                                 : "QUAD(");
      s.expression->print(out);
      out << ")";
      break;
    case Script_statement::FILL:
      out << "FILL(";
      s.expression->print(out);
      out << ")";
      break;
    // Never reached from print, which sends this kind to print_definition because the record is in
    // sections_.
    case Script_statement::OUTPUT_SECTION: break;
  }
  out << "\n";
}

void print_definition(std::ostream& out, const Script_output_section& d) {
  static const char* const types[] = {"NONE", "NOLOAD", "DSECT", "COPY", "INFO", "OVERLAY"};
  out << "  " << d.name << " ";
  if (d.header.address != nullptr) {
    d.header.address->print(out);
    out << " ";
  }
  // Type 0 is the ordinary section and prints nothing. The range check guards the index into
  // types, whose order follows the header's numbering.
  if (d.header.section_type != 0) {
    if (d.header.section_type < 0 || d.header.section_type > 5)
      report_internal_error(__FILE__, __LINE__, "script_section_type_name");
    out << "(" << types[d.header.section_type] << ") ";
  }
  out << ": ";
  // Optional clauses share this helper: a null expression prints nothing, not even a space.
  auto wrapped = [&](const char* open, const Expression* e) {
    if (e == nullptr) return;
    out << open;
    e->print(out);
    out << ") ";
  };
  wrapped("AT(", d.header.load_address);
  wrapped("ALIGN(", d.header.align);
  wrapped("SUBALIGN(", d.header.subalign);
  out << "{\n";
  for (const Script_statement& s : d.statements) print_statement(out, s, "    ");
  out << "  }";
  if (d.trailer.fill != nullptr) {
    out << " = ";
    d.trailer.fill->print(out);
  }
  if (d.trailer.phdrs != nullptr)
    for (const std::string& p : *d.trailer.phdrs) out << " :" << p;
  out << "\n";
}

}  // namespace

// PHDRS and SECTIONS are written only if a SECTIONS clause was seen, but MEMORY is written
// whenever there are regions, hence the late return.
void Sections_command::print(std::ostream& out) const {
  if (saw_phdrs_clause()) {
    out << "PHDRS {\n";
    for (const Script_phdr& p : phdrs_) {
      char type[32];
      // Formatted apart from the stream so that its number base is not changed for the values
      // printed after it.
      snprintf(type, sizeof type, "0x%x", p.type);
      out << "  " << p.name << " " << type;
      if (p.info.filehdr) out << " FILEHDR";
      if (p.info.phdrs) out << " PHDRS";
      if (p.info.has_flags) out << " FLAGS(" << p.info.flags << ")";
      if (p.info.load_address != nullptr) {
        out << " AT(";
        p.info.load_address->print(out);
        out << ")";
      }
      out << ";\n";
    }
    out << "}\n";
  }
  if (!regions_.empty()) {
    out << "MEMORY {\n";
    for (const Script_memory_region& r : regions_) {
      out << "  " << r.name;
      if (r.attributes != 0) {
        out << " (";
        static const char letters[] = "xwrai";
        // Bit n stands for letters[n], so attributes of 5 (bits 0 and 2) print as "xr". A bit past
        // the fifth letter is an internal error.
        for (unsigned bit = 0; bit < 32; ++bit) {
          if ((r.attributes & (1u << bit)) == 0) continue;
          if (bit >= 5) report_internal_error(__FILE__, __LINE__, "print");
          out << letters[bit];
        }
        out << ")";
      }
      out << " : origin = ";
      // Origin and length are used without a null test, so every region must have been added with
      // both.
      r.origin->print(out);
      out << ", length = ";
      r.length->print(out);
      out << "\n";
    }
    out << "}\n";
  }
  if (!saw_sections_) return;
  out << "SECTIONS {\n";
  for (const Script_statement& s : top_) {
    if (s.kind == Script_statement::OUTPUT_SECTION)
      print_definition(out, *sections_[s.section]);
    else
      print_statement(out, s, "  ");
  }
  out << "}\n";
}

}  // namespace vantor
