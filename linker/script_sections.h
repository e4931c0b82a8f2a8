// What a script's SECTIONS, MEMORY and PHDRS commands say, as parsed.
// Placing sections and building segments from it is the layout's work.
#ifndef VANTOR_SCRIPT_SECTIONS_H
#define VANTOR_SCRIPT_SECTIONS_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vantor {

class Expression;

struct Script_section_header {
  Expression* address = nullptr;
  int section_type = 0;  // none, NOLOAD, DSECT, COPY, INFO, OVERLAY
  Expression* load_address = nullptr;
  Expression* align = nullptr;
  Expression* subalign = nullptr;
  int constraint = 0;  // none, ONLY_IF_RO, ONLY_IF_RW, SPECIAL
};

struct Script_section_trailer {
  Expression* fill = nullptr;
  std::vector<std::string>* phdrs = nullptr;
};

struct Script_section_pattern {
  std::string name;
  int sort = 0;
};

struct Script_input_section_spec {
  Script_section_pattern file;
  std::vector<Script_section_pattern> sections;
  std::vector<std::string> exclude;
  bool keep = false;
};

struct Script_phdr_info {
  bool filehdr = false;
  bool phdrs = false;
  bool has_flags = false;
  unsigned flags = 0;
  Expression* load_address = nullptr;
};

// One statement inside SECTIONS or inside an output section description.
struct Script_statement {
  enum Kind {
    ASSIGNMENT, DOT_ASSIGNMENT, ASSERTION, ENTRY, INPUT_SECTIONS, DATA, FILL,
    OUTPUT_SECTION  // at the top of SECTIONS: output_sections()[section]
  };
  Kind kind;
  std::string name;  // assigned symbol, assertion message, entry name
  Expression* expression = nullptr;
  bool provide = false;
  bool hidden = false;
  Script_input_section_spec input;
  int data_size = 0;
  bool data_signed = false;
  size_t section = 0;
};

struct Script_output_section {
  std::string name;
  Script_section_header header;
  Script_section_trailer trailer;
  std::string memory_region;
  std::string load_memory_region;
  std::vector<Script_statement> statements;
};

struct Script_memory_region {
  std::string name;
  unsigned attributes = 0;
  Expression* origin = nullptr;
  Expression* length = nullptr;
};

struct Script_phdr {
  std::string name;
  unsigned type = 0;
  Script_phdr_info info;
};

class Sections_command {
 public:
  Sections_command() = default;
  // The command owns every tree and list the grammar handed it.
  ~Sections_command();
  Sections_command(const Sections_command&) = delete;
  Sections_command& operator=(const Sections_command&) = delete;

  void start_sections();
  void finish_sections() { in_sections_ = false; }
  bool saw_sections_clause() const { return saw_sections_; }
  bool in_sections_clause() const { return in_sections_; }
  void start_output_section(const char* name, size_t length, const Script_section_header& h);
  void finish_output_section(const Script_section_trailer& trailer);
  bool in_output_section() const { return current_ != nullptr; }

  void add_symbol_assignment(const char* name, size_t length, Expression* e, bool provide,
                             bool hidden);
  void append_dot_assignment(Expression* e);
  void add_assertion(Expression* e, const char* message, size_t length);
  void add_entry(const char* name, size_t length);
  void add_input_section(const Script_input_section_spec& spec);
  void add_data(int size, bool is_signed, Expression* e);
  void add_fill(Expression* e);
  void set_memory_region(const std::string& name, bool for_load);
  void data_segment_align() { saw_data_segment_align_ = true; }
  void data_segment_relro_end() { saw_relro_end_ = true; }
  void set_saw_segment_start() { saw_segment_start_ = true; }

  void add_memory_region(const char* name, size_t length, unsigned attributes,
                         Expression* origin, Expression* length_expression);
  const Script_memory_region* find_memory_region(const char* name, size_t length) const;
  void add_phdr(const char* name, size_t length, unsigned type, const Script_phdr_info& info);

  // What the model knows of an output section that the layout does not
  // have yet; false when it names none.
  bool output_section_info(const std::string& name, uint64_t* address, uint64_t* load_address,
                           uint64_t* alignment, uint64_t* size) const;

  // The statements of SECTIONS in script order, output sections included.
  const std::vector<Script_statement>& top_statements() const { return top_; }
  const std::vector<std::unique_ptr<Script_output_section>>& output_sections() const {
    return sections_;
  }
  const std::vector<Script_memory_region>& memory_regions() const { return regions_; }
  const std::vector<Script_phdr>& phdrs() const { return phdrs_; }
  bool saw_segment_start() const { return saw_segment_start_; }
  bool saw_data_segment_align() const { return saw_data_segment_align_; }
  bool saw_relro_end() const { return saw_relro_end_; }

  void print(std::ostream& out) const;

 private:
  std::vector<Script_statement>& statements() {
    return current_ != nullptr ? current_->statements : top_;
  }
  bool saw_sections_ = false;
  bool in_sections_ = false;
  std::vector<Script_statement> top_;
  std::vector<std::unique_ptr<Script_output_section>> sections_;
  Script_output_section* current_ = nullptr;
  std::vector<Script_memory_region> regions_;
  std::vector<Script_phdr> phdrs_;
  bool saw_segment_start_ = false;
  bool saw_data_segment_align_ = false;
  bool saw_relro_end_ = false;
};

}  // namespace vantor

#endif
