// kronel, the call-graph profile reporter: the records every part of the
// program shares, and the one object that carries a run's settings and
// tables from the command line to the last report.
//
// The program has one thread; its tables live from start to exit and are
// never freed piecemeal.
#ifndef VELMOR_KRONEL_H
#define VELMOR_KRONEL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ozmo/ozmo.h"

#ifndef _
#include <libintl.h>
#define _(s) gettext(s)
#endif

namespace kronel {

using address = ozmo_vma;

// Report bits of `report_selection` and `user_choices`.
enum : unsigned {
  report_flat = 1,
  report_graph = 2,
  report_sum = 4,
  report_exec_counts = 8,
  report_annotate = 16,
  report_file_info = 32,
  report_function_order = 64,
  report_file_order = 128,
};

// Trace bits of `trace_mask`.
enum : uint32_t {
  trace_any = 1,
  trace_dfn = 2,
  trace_cycles = 4,
  trace_tally = 16,
  trace_arc_sort = 32,
  trace_samples = 64,
  trace_symbols = 128,
  trace_callfind = 256,
  trace_lookups = 512,
  trace_propagate = 1024,
  trace_blocks = 2048,
  trace_specs = 4096,
  trace_annotate = 8192,
};

// Kinds of data read from the profile files.
enum : unsigned { input_histogram = 1, input_call_graph = 2, input_block_counts = 4 };

enum class File_format { automatic, tagged, old, old_bsd, prof };

constexpr int block_slots = 10;

struct Call_arc;

struct Source_record {
  Source_record* next = nullptr;  // the list is newest first
  const char* name = nullptr;
  uint32_t total_executions = 0;
  int32_t highest_line = 0;
  struct Profile_symbol** line_symbols = nullptr;  // only while its source is annotated
};

struct Profile_symbol {
  address addr = 0;
  address end_addr = 0;
  const char* name = nullptr;
  Source_record* file = nullptr;
  int32_t line = 0;
  bool is_function = false;
  bool is_static = false;
  bool is_bb_head = false;
  bool mapped = false;
  bool placed = false;
  uint32_t calls = 0;
  int32_t uses = 0;
  address block_addr[block_slots] = {};
  uint32_t block_count[block_slots] = {};
  Profile_symbol* next = nullptr;
  Profile_symbol* prev = nullptr;
  double time = 0;
  address scaled_addr = 0;
  uint32_t self_calls = 0;
  double child_time = 0;
  int32_t index = 0;
  int32_t top_order = 0;
  int32_t print_flag = 0;
  double fraction = 0;
  double prop_self = 0;
  double prop_child = 0;
  int32_t cycle_num = 0;
  Profile_symbol* cycle_head = nullptr;
  Profile_symbol* cycle_next = nullptr;
  Profile_symbol* cycle_tail = nullptr;  // of a cycle head while numbering: the last member of its chain
  int32_t dfn_position = 0;  // while on the numbering stack: its depth there
  Call_arc* parents = nullptr;
  Call_arc* children = nullptr;
};

struct Profile_symbol_table {
  unsigned len = 0;
  Profile_symbol* base = nullptr;
  Profile_symbol* limit = nullptr;
};

struct Call_arc {
  Profile_symbol* parent = nullptr;
  Profile_symbol* child = nullptr;
  uint32_t count = 0;
  double time = 0;
  double child_time = 0;
  Call_arc* next_parent = nullptr;
  Call_arc* next_child = nullptr;
  int32_t placed = 0;
};

struct Histogram_record {
  address low = 0;
  address high = 0;
  uint32_t num_bins = 0;
  uint32_t* bins = nullptr;
};

// The twelve specification tables, in this order.
enum Spec_table {
  INCL_GRAPH, EXCL_GRAPH, INCL_ARCS, EXCL_ARCS, INCL_FLAT, EXCL_FLAT,
  INCL_TIME, EXCL_TIME, INCL_ANNO, EXCL_ANNO, INCL_EXEC, EXCL_EXEC,
  spec_table_count,
  RIGHT_HAND = spec_table_count,  // right-hand sides of arc specifications
};

struct Spec_side {
  Profile_symbol pattern;  // only file, line and name are used
  Profile_symbol* run = nullptr;  // the current run in the target table
  Profile_symbol* last_match = nullptr;
  Profile_symbol* runs = nullptr;  // chained through `next`
};

struct Symbol_spec {
  Symbol_spec* next = nullptr;
  char* text = nullptr;
  int table = 0;
  bool has_right = false;
  Spec_side left, right;
};

struct File_mapping_entry {
  char* function_name = nullptr;
  char* file_name = nullptr;
  bool first_of_file = false;
};

// One run of the reporter.
struct Kronel {
  // Settings from the command line.
  const char* program = "kronel";
  const char* image_name = "a.out";
  const char* profile_name = "gmon.out";
  unsigned report_selection = 0;
  unsigned user_choices = 0;
  uint32_t trace_mask = 0;
  bool line_granularity = false;
  bool no_static = false;
  bool ignore_non_functions = false;
  bool static_call_graph = false;
  bool print_path = false;
  bool traditional = false;
  bool inline_file_names = false;
  bool all_lines = false;
  bool separate_files = false;
  bool print_descriptions = true;
  bool hide_unused = true;
  bool demangle = true;
  uint32_t min_count = 1;
  int32_t table_length = 10;
  int32_t output_width = 80;
  File_format file_format = File_format::automatic;
  const char* external_symbol_table = nullptr;
  const char* file_mapping_name = nullptr;
  std::vector<std::string> source_dirs;
  bool first_report = true;

  // The image.
  ozmo* image = nullptr;
  ozmo_section* text = nullptr;
  ozmo_symbol** image_symbols = nullptr;
  long image_symbol_count = 0;
  unsigned char* text_space = nullptr;
  unsigned offset_to_code = 0;
  unsigned min_insn_size = 1;
  unsigned address_bytes = 4;

  // Symbols and sources.
  Profile_symbol_table symtab;
  Source_record* sources = nullptr;
  Source_record non_existent_file;

  // Specifications.
  Symbol_spec* specs = nullptr;
  Profile_symbol_table spec_tables[spec_table_count + 1];

  // Profile data.
  unsigned input_kinds = 0;
  int last_tagged_version = 0;
  std::vector<Histogram_record> histograms;
  double histogram_scale = 0;
  uint32_t profiling_rate = 0;
  char dimension[16] = "seconds";
  char dimension_abbrev = 's';
  double sample_total = 0;
  bool block_warning_printed = false;

  // Call graph.
  std::vector<Call_arc*> arcs;  // arcs between two different symbols, in creation order
  std::vector<Profile_symbol> cycles;  // entry 0 unused
  int num_cycles = 0;
  struct Dfn_entry {
    Profile_symbol* sym;
    int depth;
  };
  std::vector<Dfn_entry> dfn_stack;
  std::vector<int> dfn_roots;  // depths of the stack's entries that are their own cycle heads, ascending
  int dfn_depth = 0;
  int dfn_counter = 0;
  double propagated_total = 0;

  // File mapping.
  std::vector<File_mapping_entry> mappings;

  // Static call finders: the callee of indirect calls, named (the
  // fixed-width machines) and unnamed (the byte-coded ones).
  Profile_symbol* indirect_child = nullptr;
  Profile_symbol* unnamed_indirect_child = nullptr;

  // Annotated source.
  uint32_t last_count = 0;
  bool first_file = true;
  int32_t executable_lines = 0;
  int32_t executed_lines = 0;
};

// Messages: "<program>: ..." formats that end the run with status 1.
[[noreturn]] void fail(const Kronel& k, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The platform's error text for a name, then exit 1.
[[noreturn]] void fail_errno(const char* name);

// Command line and main flow.
void parse_command_line(Kronel& k, int argc, char** argv);
int run_phases(Kronel& k, int argc, char** argv);

// Profile data files.
void gmon_out_read(Kronel& k, const char* filename);
void write_summary(Kronel& k);
uint32_t host_clock_rate();

// Symbol table and text space.
void open_image(Kronel& k);
void load_text_space(Kronel& k);
void core_create_function_syms(Kronel& k);
void core_create_line_syms(Kronel& k);
void read_external_symbol_table(Kronel& k, const char* filename);
void symtab_finalize(Kronel& k, Profile_symbol_table& table);
Profile_symbol* sym_lookup(const Kronel& k, const Profile_symbol_table& table, address addr);
Source_record* source_by_path(Kronel& k, const char* path);
Source_record* source_by_base_name(Kronel& k, const char* name);

// Symbol specifications.
void register_spec(Kronel& k, const char* text, Spec_table table);
void sym_id_parse(Kronel& k);
bool sym_in_pair(const Kronel& k, address addr, Spec_table incl, Spec_table excl);
bool arc_in_table(const Kronel& k, Spec_table table, const Profile_symbol* parent, const Profile_symbol* child);

// Histogram and flat profile.
void hist_clip_range(Kronel& k, address* low, address* high);
bool hist_check_address(const Kronel& k, address addr);
void assign_samples(Kronel& k);
void print_flat_profile(Kronel& k);

// Call graph.
void cg_tally(Kronel& k, address from, address self, uint32_t count);
Call_arc* arc_lookup(const Kronel& k, Profile_symbol* parent, Profile_symbol* child);
void arc_add(Kronel& k, Profile_symbol* parent, Profile_symbol* child, uint32_t count, bool in_graph = true);
std::vector<Profile_symbol*> cg_assemble(Kronel& k);

// Listings.
int print_name_only(Kronel& k, const Profile_symbol* sym);
void print_name(Kronel& k, const Profile_symbol* sym);
void print_call_graph(Kronel& k, std::vector<Profile_symbol*>& order);
void print_index(Kronel& k);
void print_closing_notice();

// Execution counts and annotated source.
void append_source_dirs(Kronel& k, const char* text);
void print_exec_counts(Kronel& k);
void print_annotated_source(Kronel& k);

// Static call finders.
void find_calls(Kronel& k, Profile_symbol* parent, address low, address high);

// Ordering suggestions.
void read_file_mapping(Kronel& k, const char* filename);
void print_function_ordering(Kronel& k);
void print_file_ordering(Kronel& k);

}  // namespace kronel

#endif
