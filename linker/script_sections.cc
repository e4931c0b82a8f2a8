// The parsed SECTIONS, MEMORY and PHDRS commands.
#include "script_sections.h"

#include "expression.h"
#include "script.h"

namespace vantor {

// Records the parsed statements of a linker script in script order and can print them back. The
// add calls for statements append through statements(), which picks the open output section's list
// while current_ is set and top_ otherwise. Output sections live in sections_, and top_ holds only
// their index, so a walk over top_ meets them in their place among the other statements. Memory
// regions and program headers have lists of their own. Expressions are kept as pointers and are
// not evaluated here.
void Sections_command::start_sections() {
  saw_sections_ = true;
  in_sections_ = true;
}

void Sections_command::start_output_section(const char* name, size_t length,
                                            const Script_section_header& h) {
  // The index is taken before the section is appended, so it names the new element: with two
  // sections present it is 2, and sections_[2] is made below. The statement goes straight to top_,
  // the only list from which print() looks up output sections.
  Script_statement s{Script_statement::OUTPUT_SECTION};
  s.section = sections_.size();
  top_.push_back(std::move(s));
  // The section is a heap object of its own, so current_ stays valid when sections_ grows and
  // moves its pointers.
  sections_.push_back(std::make_unique<Script_output_section>());
  current_ = sections_.back().get();
  current_->name.assign(name, length);
  current_->header = h;
}

void Sections_command::finish_output_section(const Script_section_trailer& trailer) {
  // A trailer that arrives with no section open is dropped.
  if (current_ != nullptr) current_->trailer = trailer;
  current_ = nullptr;
}

void Sections_command::add_symbol_assignment(Script_symbol_assignment* a) {
  Script_statement s{Script_statement::ASSIGNMENT};
  s.name = a->name;
  // print() reads the value through this pointer, so the assignment must outlive the statement;
  // the name and flags are copies.
  s.assignment = a;
  s.provide = a->provide;
  s.hidden = a->hidden;
  statements().push_back(std::move(s));
}

void Sections_command::append_dot_assignment(Expression* e) {
  Script_statement s{Script_statement::DOT_ASSIGNMENT};
  s.name = ".";
  s.expression = e;
  statements().push_back(std::move(s));
}

void Sections_command::add_assertion(Expression* e, const char* message, size_t length) {
  Script_statement s{Script_statement::ASSERTION};
  s.name.assign(message, length);
  s.expression = e;
  statements().push_back(std::move(s));
}

void Sections_command::add_entry(const char* name, size_t length) {
  Script_statement s{Script_statement::ENTRY};
  s.name.assign(name, length);
  statements().push_back(std::move(s));
}

void Sections_command::add_input_section(const Script_input_section_spec& spec) {
  Script_statement s{Script_statement::INPUT_SECTIONS};
  s.input = spec;
  statements().push_back(std::move(s));
}

void Sections_command::add_data(int size, bool is_signed, Expression* e) {
  Script_statement s{Script_statement::DATA};
  s.data_size = size;
  s.data_signed = is_signed;
  s.expression = e;
  statements().push_back(std::move(s));
}

void Sections_command::add_fill(Expression* e) {
  Script_statement s{Script_statement::FILL};
  s.expression = e;
  statements().push_back(std::move(s));
}

void Sections_command::set_memory_region(const std::string& name, bool for_load) {
  if (current_ == nullptr && !sections_.empty()) current_ = sections_.back().get();
  if (current_ == nullptr) return;
  (for_load ? current_->load_memory_region : current_->memory_region) = name;
}

void Sections_command::add_memory_region(const char* name, size_t length, unsigned attributes,
                                         Expression* origin, Expression* length_expression) {
  regions_.push_back(Script_memory_region{std::string(name, length), attributes, origin,
                                          length_expression});
}

const Script_memory_region* Sections_command::find_memory_region(const char* name,
                                                                 size_t length) const {
  // The length test keeps a prefix from matching: a lookup of RAM does not find RAM2. Of two
  // regions with one name the first added is returned. The pointer goes into regions_, so a later
  // add_memory_region can invalidate it.
  for (const Script_memory_region& r : regions_)
    if (r.name.size() == length && r.name.compare(0, length, name, length) == 0) return &r;
  return nullptr;
}

void Sections_command::add_phdr(const char* name, size_t length, unsigned type,
                                const Script_phdr_info& info) {
  phdrs_.push_back(Script_phdr{std::string(name, length), type, info});
}

bool Sections_command::output_section_info(const std::string&, uint64_t*, uint64_t*,
                                           uint64_t*, uint64_t*) const {
  // Addresses come from the layout once it places sections by script.
  return false;
}

void Sections_command::print(std::ostream& out) const {
  if (!saw_sections_) return;
  out << "SECTIONS {\n";
  auto statement = [&](const Script_statement& s, const char* indent) {
    out << indent;
    switch (s.kind) {
      case Script_statement::ASSIGNMENT:
        // Both flags choose the prefix: with provide and hidden it is PROVIDE_HIDDEN, with one of
        // them PROVIDE or HIDDEN, with neither nothing. The closing parenthesis below depends on
        // the same flags, so the two must change together.
        out << (s.provide ? (s.hidden ? "PROVIDE_HIDDEN(" : "PROVIDE(") : s.hidden ? "HIDDEN(" : "")
            << s.name << " = ";
        s.assignment->value->print(out);
        if (s.provide || s.hidden) out << ")";
        break;
      case Script_statement::DOT_ASSIGNMENT:
        out << s.name << " = ";
        s.expression->print(out);
        break;
      case Script_statement::ASSERTION:
        out << "ASSERT(";
        s.expression->print(out);
        out << ", \"" << s.name << "\")";
        break;
      case Script_statement::ENTRY:
        out << "ENTRY(" << s.name << ")";
        break;
      case Script_statement::INPUT_SECTIONS:
        out << s.input.file.name << "(";
        for (size_t i = 0; i < s.input.sections.size(); ++i)
          out << (i > 0 ? " " : "") << s.input.sections[i].name;
        out << ")";
        break;
      case Script_statement::DATA:
        out << "DATA(" << s.data_size << ", ";
        s.expression->print(out);
        out << ")";
        break;
      case Script_statement::FILL:
        out << "FILL(";
        s.expression->print(out);
        out << ")";
        break;
      // The loop over top_ writes output sections itself, and start_output_section never nests
      // one, so nothing is printed here.
      case Script_statement::OUTPUT_SECTION:
        break;
    }
    out << "\n";
  };
  for (const Script_statement& s : top_) {
    if (s.kind != Script_statement::OUTPUT_SECTION) {
      statement(s, "  ");
      continue;
    }
    const Script_output_section& os = *sections_[s.section];
    out << "  " << os.name << " : {\n";
    for (const Script_statement& inner : os.statements) statement(inner, "    ");
    out << "  }\n";
  }
  out << "}\n";
}

}  // namespace vantor
