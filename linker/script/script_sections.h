// What a script's SECTIONS, MEMORY and PHDRS commands say, as parsed.
// Placing sections and building segments from it is the layout's work.
#ifndef VANTOR_SCRIPT_SECTIONS_H
#define VANTOR_SCRIPT_SECTIONS_H

#include <bitset>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantor {

class Expression;
class Global_symbol_table;
class Output_layout;
class Output_data;
class Output_section;
class Program_segment;
class Relobj;
struct Script_symbol_assignment;
struct Script_input_matcher;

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

// Sort kinds of an input specification's patterns.
enum Script_sort_kind {
  SCRIPT_SORT_NONE, SCRIPT_SORT_NAME, SCRIPT_SORT_ALIGNMENT, SCRIPT_SORT_NAME_ALIGNMENT, SCRIPT_SORT_ALIGNMENT_NAME,
  SCRIPT_SORT_INIT_PRIORITY
};

// A file or section name pattern, compiled once: most are a plain name, a
// lone asterisk or a prefix followed by one asterisk, which need no glob.
class Script_name_matcher {
 public:
  Script_name_matcher() = default;
  explicit Script_name_matcher(const std::string& pattern);
  bool is_wildcard() const { return kind_ != EXACT; }
  bool matches(const char* name, size_t length) const;
  const std::string& pattern() const { return pattern_; }

 private:
  enum Kind { EXACT, ANY, PREFIX, STARS, GLOB };
  Kind kind_ = EXACT;
  std::string pattern_;
};

struct Script_input_section_spec {
  Script_section_pattern file;
  std::vector<Script_section_pattern> sections;
  std::vector<std::string> exclude;
  bool keep = false;
};

// An input specification as the layout matches it.
struct Script_input_matcher {
  explicit Script_input_matcher(const Script_input_section_spec& spec);
  // Whether the file (null for a section the linker made) takes part.
  bool file_matches(const char* file) const;
  // The index of the first section pattern that matches, 0 with none; -1
  // when the section is not taken.
  int section_matches(const char* file, const char* name, size_t length) const;
  bool any_file = true;  // the pattern was "*" or empty
  Script_name_matcher file;
  std::vector<Script_name_matcher> exclude;
  std::vector<Script_name_matcher> sections;
  bool sorted = false;  // some pattern or the file sorts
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
  // Made when the layout first asks (owned by the command).
  Script_input_matcher* matcher = nullptr;
  Script_symbol_assignment* assignment = nullptr;
  mutable uint64_t final_dot = 0;  // an input statement's dot after the last walk
  uint32_t statement_number = 0;   // an input statement's, from 1
};

struct Script_output_section {
  std::string name;
  Script_section_header header;
  Script_section_trailer trailer;
  std::string memory_region;
  std::string load_memory_region;
  std::vector<Script_statement> statements;

  // What the layout makes of it, pass by pass.
  Output_section* output = nullptr;
  uint64_t evaluated_address = 0;
  uint64_t evaluated_load_address = 0;
  uint64_t evaluated_alignment = 0;
  bool is_relro = false;
  // Its input statements' numbers: first, first + 1, ...
  uint32_t first_input_number = 0;
  uint32_t input_count = 0;
  // The second characters of the section names its patterns can match
  // (all when a pattern leaves it open): most names are turned away by it.
  std::bitset<256> second_chars;
};

struct Script_memory_region {
  std::string name;
  unsigned attributes = 0;
  Expression* origin = nullptr;
  Expression* length = nullptr;
  // Bytes used from the origin in the current address walk.
  uint64_t current_offset = 0;
  const Script_output_section* last_section = nullptr;
};

struct Script_phdr {
  std::string name;
  unsigned type = 0;
  Script_phdr_info info;
  uint64_t load_address_value = 0;
  Program_segment* segment = nullptr;
};

// The orphan-handling setting.
enum Orphan_handling { ORPHAN_PLACE, ORPHAN_DISCARD, ORPHAN_WARN, ORPHAN_ERROR };

class Script_placement;

class Sections_command {
 public:
  Sections_command();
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

  // The assignment stays the script settings'; the clause keeps its place.
  void add_symbol_assignment(Script_symbol_assignment* a);
  void append_dot_assignment(Expression* e);
  void add_assertion(Expression* e, const char* message, size_t length);
  void add_entry(const char* name, size_t length);
  void add_input_section(const Script_input_section_spec& spec);
  void add_data(int size, bool is_signed, Expression* e);
  void add_fill(Expression* e);
  void set_memory_region(const std::string& name, bool for_load);
  // DATA_SEGMENT_ALIGN keeps the end of the list; DATA_SEGMENT_RELRO_END
  // marks the output sections after that place as read-only after
  // relocation.
  void data_segment_align();
  void data_segment_relro_end();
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
  const std::deque<Script_statement>& top_statements() const { return top_; }
  const std::vector<std::unique_ptr<Script_output_section>>& output_sections() const {
    return sections_;
  }
  const std::vector<Script_memory_region>& memory_regions() const { return regions_; }
  const std::vector<Script_phdr>& phdrs() const { return phdrs_; }
  bool saw_segment_start() const { return saw_segment_start_; }
  bool saw_data_segment_align() const { return saw_data_segment_align_; }
  bool saw_relro_end() const { return saw_relro_end_; }

  void print(std::ostream& out) const;

  // ---- placing sections (script_placement.cc)
  // The output section name for an input section of `file` (null for a
  // section the linker made); null discards it.  *slot is the script's
  // output section record for the name (null for an orphan), *noload
  // tells a NOLOAD section, *keep a KEEP match.  Without
  // `match_input_specs` only a definition of the same name claims it.
  const char* output_name_for_input(Relobj* object, unsigned shndx, const char* file,
                                    const char* name, size_t length, bool match_input_specs,
                                    Output_section*** slot, bool* noload, bool* keep);
  // Whether the clause keeps that input section with KEEP.
  bool keeps_input_section(const Relobj* object, unsigned shndx);
  // The same asked of a section not placed yet, by its file's and its own
  // name (the statement that will claim it says): for section garbage
  // collection, before layout.  Const, so input objects may ask at once,
  // once prepare_placement has run.
  bool keeps_input_section_named(const char* file, const char* name, size_t length) const;
  void prepare_placement() { placement(); }
  // One address walk: every element in order, then the segments.
  // Returns the PT_LOAD segment that holds the headers, or null.
  Program_segment* set_section_addresses(Global_symbol_table* symtab, Output_layout* layout);
  // The segments the walk will make, for SIZEOF_HEADERS.
  size_t count_expected_segments(const Output_layout* layout) const;
  bool saw_phdrs_clause() const { return saw_sections_ && !phdrs_.empty(); }
  // Script symbols inside SECTIONS: entered before layout, settled once
  // addresses are final; failing assertions inside SECTIONS fail the link.
  void enter_symbols(Global_symbol_table* symtab, const Output_layout* layout);
  void settle_symbols(const Global_symbol_table* symtab, const Output_layout* layout);
  void collect_assigned_names(std::unordered_set<std::string>* names) const;
  bool has_assignment(const char* name) const;
  // Once every output section is made, before the first address walk:
  // the clause's own empty sections, then the orphans in their places.
  void place_orphans(Output_layout* layout);
  // Orders the sections outside the segments as the clause lists them;
  // the others follow in their order.
  void order_unattached_sections(std::vector<Output_section*>* sections);
  // The headers go into the PHDRS entries that asked for them.
  void put_headers_in_phdrs(Output_data* file_header, Output_data* phdrs);

 private:
  void push_statement(Script_statement&& s) {
    if (current_ != nullptr)
      current_->statements.push_back(std::move(s));
    else
      top_.push_back(std::move(s));
  }
  bool saw_sections_ = false;
  bool in_sections_ = false;
  // A deque: the placement points at these statements, and a script read
  // later in the link (an input script that repeats the clause) adds more.
  std::deque<Script_statement> top_;
  std::vector<std::unique_ptr<Script_output_section>> sections_;
  Script_output_section* current_ = nullptr;
  std::vector<Script_memory_region> regions_;
  std::vector<Script_phdr> phdrs_;
  bool saw_segment_start_ = false;
  bool saw_data_segment_align_ = false;
  bool saw_relro_end_ = false;
  size_t relro_start_ = 0;
  std::unique_ptr<Script_placement> placement_;
  Script_placement& placement();
  Program_segment* create_segments(Output_layout* layout, uint64_t dot_alignment);
  Program_segment* attach_to_phdrs(Output_layout* layout, uint64_t dot_alignment);
};

}  // namespace vantor

#endif
