// jex: the statement tree.  The grammar, the MRI commands and the option
// parser build it through the operations here; the later passes walk it.
#define JEX_SOURCE_NAME "jexlang"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

// Builds the linker's statement tree and the tables beside it. Appending goes through
// current_list: opening a group or output section pushes its child list, closing pops it, so
// statements land in the innermost open construct. Output section statements are also found by
// name through a hash table and chained in creation order; input files have a chain of their own.
// Memory comes from two pools freed whole, so statements are not released one by one.
// init_statement_tree must run before anything is appended or looked up, and
// release_section_records ends all work on output section statements while names, expressions and
// input files stay usable.
stmt_list top_list;
// Where append_statement adds. It changes through push_stat_ptr and pop_stat_ptr, so an unbalanced
// pair sends later statements into the wrong construct.
stmt_list* current_list;
stmt_list output_sections;
// Input files linked through next_real, including those made without a place in the tree.
stmt_list inputs_in_order;
stmt_list loaded_files;
// Stays set after the section closes; open_output_section replaces it.
out_section_stmt* current_output_section;
out_section_stmt* abs_output_section;
// The marker made first in init_statement_tree, ahead of other input files in both the tree and
// inputs_in_order. It has no name until set_startup_file gives it one.
input_file_stmt* startup_file;
const char* entry_symbol_name;
bool entry_from_cmdline;
const char* output_file_name_set;
bool output_name_set;
const char* output_target_name;
bool have_named_input;
// Kept in script order. The nodes live in the tree pool, so the list must be dropped whenever that
// pool is freed.
phdr_spec* program_headers;
nocrossref_rec* nocrossref_lists;
bool check_nocrossrefs;
bool sort_constructors;
bool force_group_allocation;
bool float_mode;
bool target_big_endian_option;
bool target_little_endian_option;
// Compared by content with strcmp, so a script naming this region means the default one too.
const char* default_region_name = "*default*";
file_flags_rec file_flags;
memory_region* memory_regions;
segment_start_rec* segment_starts;
int statement_iteration;

namespace {

// The statement pools: chunks that are freed only as a whole.  The
// records of output and input section statements (most of a relocatable
// link's tree, and no text) have their own, which goes once the link
// orders are built and the map is printed; the other pool holds the rest,
// names and expressions among it, which the output keeps using.
struct pool_chunk {
  // The next older chunk. The head is the newest and the only one that allocations are tried in.
  pool_chunk* next;
  size_t size, used;
  alignas(16) unsigned char data[1];
};
// Holds what must outlast release_section_records; record_pool holds what goes with it. Choosing
// the wrong one for a new allocation leaves either a dangling pointer or memory held too long.
pool_chunk* pool;
pool_chunk* record_pool;
// Once true, alloc_section_record fails instead of starting a new record pool; init_statement_tree
// clears it.
bool records_released;


// Leaves the head null, so the same pool can be allocated from again. The next pointer is read
// before its chunk goes.
void free_pool(pool_chunk** from) {
  while (*from) {
    pool_chunk* next = (*from)->next;
    free(*from);
    *from = next;
  }
}

constexpr int list_stack_size = 10;
// The lists to return to, outermost first. Groups, output sections and other users of
// push_stat_ptr share its ten places.
stmt_list* list_stack[list_stack_size];
int list_depth;

// Blocks of this size and more are touched throughout in a link of many
// sections: they ask for large pages.
constexpr size_t large_chunk = size_t(4) << 20;

// Output section statements by name: the first statement of each name
// (the others hang off its hash_next) in an open-addressed table under the
// name's hash.
struct section_statement_table {
  struct slot {
    uint64_t hash;
    // Only the head of a name's chain is stored here. Later statements of that name are reached
    // through hash_next and take no slot.
    out_section_stmt* os;  // none: empty
  };
  // A power of two of them, zeroed by the allocator: a large table's
  // pages are first touched where entries land (in large pages).
  slot* slots;
  size_t slot_count;
  // Counts distinct names, not statements. Nothing is removed from the table, so probing needs no
  // markers for deleted entries.
  size_t used = 0;
  // The output file's sections that statements made and still hold, each
  // under the name of its statement.
  unsigned output_sections_made = 0;
  explicit section_statement_table(size_t size) : slots(new_slots(size)), slot_count(size) {}
  ~section_statement_table() { free(slots); }
  section_statement_table(const section_statement_table&) = delete;
  section_statement_table& operator=(const section_statement_table&) = delete;
  // Zeroing is required: a null os is what marks a slot as empty.
  static slot* new_slots(size_t n) {
    auto* p = (slot*)xcalloc(n, sizeof(slot));
    if (n * sizeof(slot) >= large_chunk) ozmo_prefer_large_pages(p, n * sizeof(slot));
    return p;
  }
  static uint64_t hash_of(const char* name) { return std::hash<std::string_view>{}(std::string_view(name)); }
  // (h: the name's hash, for an insert that follows)
  out_section_stmt* find(const char* name, uint64_t* h) const {
    *h = hash_of(name);
    size_t mask = slot_count - 1;
    for (size_t i = *h & mask; slots[i].os; i = (i + 1) & mask)
      if (slots[i].hash == *h && strcmp(slots[i].os->name, name) == 0) return slots[i].os;
    return nullptr;
  }
  // The name must not be in the table yet, since no duplicate check is made here;
  // lookup_section_statement calls this only after find has failed.
  void insert(out_section_stmt* os, uint64_t h) {
    // Grows before the table would be more than half full. With 64 slots the 33rd name gives 2 *
    // 33 = 66 > 64, and the table goes to 128.
    if (2 * (used + 1) > slot_count) {
      slot* old = slots;
      size_t old_count = slot_count;
      slots = new_slots(2 * slot_count);
      slot_count *= 2;
      // Entries must be placed again, not copied across, because the wider mask can change their
      // positions. The stored hashes make this possible without reading the names.
      for (size_t i = 0; i < old_count; ++i)
        if (old[i].os) place(old[i]);
      free(old);
    }
    place(slot{h, os});
    ++used;
  }
  // Does not touch used, so that moving old entries during growth does not count them twice.
  void place(const slot& e) {
    size_t mask = slot_count - 1;
    size_t i = e.hash & mask;
    while (slots[i].os) i = (i + 1) & mask;
    slots[i] = e;
  }
};
section_statement_table* section_table;

// Newest first: the head is the last section opened, and the member with a null next is the first
// one in the script.
struct overlay_member {
  overlay_member* next;
  out_section_stmt* os;
};
// State of the one overlay being parsed. It must be all null between overlays; open_overlay checks
// this and close_overlay restores it.
struct {
  // The address the next member opens at: first the script's own expression, then ADDR of the
  // first member.
  script_expr_node* start;
  script_expr_node* subalign;
  script_expr_node* max_size;
  overlay_member* members;
} overlay;

// The tail points at the link to fill, which is the list's own first field while the list is
// empty, so an empty list needs no special case. For the same reason a list header can't simply be
// copied to another place while empty.
void append_to(stmt_list* list, stmt_header* s) {
  *list->tail = s;
  list->tail = &s->next;
}

}  // namespace

// Everything in the tree is made of pointers and words of at most 64 bits:
// pieces go on 8-byte boundaries (a relocatable link places hundreds of
// thousands of statements, and 16 would pad most of them).
constexpr size_t tree_grain = 8;
// alloc_in rounds sizes to tree_grain and promises no more than that, so a type needing stricter
// alignment has to stop the build.
static_assert(alignof(script_expr_node) <= tree_grain && alignof(out_section_stmt) <= tree_grain &&
              alignof(input_section_stmt) <= tree_grain && alignof(input_file_stmt) <= tree_grain &&
              alignof(padding_stmt) <= tree_grain && alignof(phdr_spec) <= tree_grain);

namespace {
void* alloc_in(pool_chunk** from, size_t size) {
  // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16. As each size is rounded, used
  // remains a multiple of 8 and the next piece starts aligned.
  size = (size + tree_grain - 1) & ~(tree_grain - 1);
  pool_chunk* top = *from;
  // Only the newest chunk is tried; the rest of an older one is given up.
  if (!top || top->used + size > top->size) {
    // Sizes run 1000, 2000, 4000 and so on, which keeps the number of chunks small. A request
    // larger than that gets a chunk of exactly its own size, and later chunks double from there.
    size_t chunk = top ? top->size * 2 : 1000;
    if (chunk < size) chunk = size;
    auto* c = (pool_chunk*)xmalloc(sizeof(pool_chunk) + chunk);
    // The large chunks of a link of many sections are touched throughout.
    if (chunk >= large_chunk) ozmo_prefer_large_pages(c, sizeof(pool_chunk) + chunk);
    c->next = top;
    c->size = chunk;
    c->used = 0;
    *from = top = c;
  }
  void* p = top->data + top->used;
  top->used += size;
  // Callers rely on the zeros: a new output section statement, for example, has a null hash_next,
  // script and addr_tree without anyone setting them.
  memset(p, 0, size);
  return p;
}
}  // namespace

void* alloc_in_tree(size_t size) { return alloc_in(&pool, size); }

// For records that may go with release_section_records. Pointers to them must not be kept in
// places that outlive that call.
void* alloc_section_record(size_t size) {
  if (records_released) JEX_FAIL();
  return alloc_in(&record_pool, size);
}

// The copy lives as long as the tree and must not be freed by itself. Used where a name is built
// in a local string that dies when its function returns.
char* tree_strdup(const char* text) {
  size_t n = strlen(text) + 1;
  char* s = (char*)alloc_in_tree(n);
  memcpy(s, text, n);
  return s;
}

// Must be done for every child list before it is appended to. Zeroed memory is not a valid empty
// list, because the tail would be null.
void init_list(stmt_list* list) {
  list->first = nullptr;
  list->tail = &list->first;
}

void push_stat_ptr(stmt_list* list) {
  if (list_depth >= list_stack_size) JEX_FAIL();
  list_stack[list_depth++] = current_list;
  current_list = list;
}

void pop_stat_ptr() {
  if (list_depth <= 0) JEX_FAIL();
  current_list = list_stack[--list_depth];
}

// Cuts off what was appended since saved was copied from list, and hands it back in saved. With A
// B at the copy and A B C D now, list is left with A B and saved holds C D. The list needs to have
// had a statement at the copy, or to have gained none since; otherwise the first pointers differ
// and this fails.
void detach_list_tail(stmt_list* list, stmt_list* saved) {
  if (list->first != saved->first) JEX_FAIL();
  // The copied tail is the link after the last old statement, so it now leads to the first new
  // one.
  stmt_header** old_tail = saved->tail;
  saved->first = *old_tail;
  saved->tail = list->tail;
  // With nothing added, saved becomes a proper empty list whose tail is its own first field, not a
  // link inside list.
  if (!saved->first) saved->tail = &saved->first;
  *old_tail = nullptr;
  list->tail = old_tail;
}

// The size must be that of the whole statement type, with the header at its start. Output section
// statements come from the record pool, the others made here from the tree pool; fields beyond the
// header are zero.
stmt_header* append_statement(int kind, size_t size) {
  auto* s = (stmt_header*)(kind == stmt_output_section ? alloc_section_record(size) : alloc_in_tree(size));
  s->next = nullptr;
  s->kind = kind;
  append_to(current_list, s);
  return s;
}

// The address 0 of the output sections a relocatable link places (and
// of unallocated ones): one node for each place in the scripts, shared, as
// a link may place hundreds of thousands of them and a constant never
// changes.  It lives in the tree, so it goes with it.
static script_expr_node* zero_address;

script_expr_node* make_zero_address_node() {
  // The node is reused while line and file are the same, so messages that use a node's position
  // still name the right place. Both are compared as they stand now, file names by pointer.
  if (!zero_address || zero_address->lineno != script_line_number ||
      zero_address->filename != current_script_file_name())
    zero_address = make_int_node(0);
  return zero_address;
}

void init_statement_tree() {
  // The node lies in the pool freed next, so it has to be forgotten first or a later match would
  // return freed memory.
  zero_address = nullptr;
  free_pool(&pool);
  free_pool(&record_pool);
  // Must come before the lookup of *ABS* below, which allocates a section record.
  records_released = false;
  init_list(&top_list);
  // Set before the startup marker and *ABS* are made, since both are appended to the current list.
  current_list = &top_list;
  list_depth = 0;
  delete section_table;
  // 64 slots hold 32 names before the first growth; the size has to be a power of two.
  section_table = new section_statement_table(64);
  init_list(&output_sections);
  init_list(&inputs_in_order);
  init_list(&loaded_files);
  current_output_section = nullptr;
  entry_symbol_name = nullptr;
  entry_from_cmdline = false;
  output_file_name_set = nullptr;
  output_name_set = false;
  output_target_name = nullptr;
  have_named_input = false;
  program_headers = nullptr;
  nocrossref_lists = nullptr;
  check_nocrossrefs = false;
  sort_constructors = false;
  memory_regions = nullptr;
  overlay = {};
  // First of all input files, so that a file named by STARTUP later takes the front place without
  // any reordering.
  startup_file = make_input_file_statement(nullptr, lang_input_marker, nullptr, true);
  abs_output_section = lookup_section_statement("*ABS*", 0, true);
  abs_output_section->section = ozmo_abs_section_ptr;
  // Cleared once more because making the startup marker has just set it, though the user has named
  // no file yet.
  have_named_input = false;
}

// A second call does nothing. Afterwards lookup_section_statement and
// count_output_section_of_statement fail on the null table, while output_may_have_section_named
// still answers, with true. Input file statements live in the other pool, so inputs_in_order stays
// valid.
void release_section_records() {
  if (records_released) return;
  delete section_table;
  section_table = nullptr;
  free_pool(&record_pool);
  records_released = true;
  // What pointed into them: the tree and the chains through its records.
  init_list(&top_list);
  current_list = &top_list;
  init_list(&output_sections);
  current_output_section = nullptr;
  abs_output_section = nullptr;
  default_common_section = nullptr;
}

// ---------------------------------------------------------------- walking

void walk_statements(stmt_list* list, void (*visit)(stmt_header*, void*), void* data,
                     bool (*enter)(const out_section_stmt*)) {
  // Visits a statement before its children and reads its next link only after both. The visitor
  // may therefore append to a list being walked and have the additions visited, but must leave the
  // current statement in place and allocated.
  for (stmt_header* s = list ? list->first : nullptr; s; s = s->next) {
    visit(s, data);
    switch (s->kind) {
      case stmt_output_section: {
        auto* os = (out_section_stmt*)s;
        // A constraint of -1 marks a section that is left out: the statement itself is visited,
        // its children are not. The test follows the visit, so a visitor that sets or clears the
        // mark decides what happens here.
        if (os->constraint != -1 && (!enter || enter(os))) walk_statements(&os->children, visit, data, enter);
        break;
      }
      case stmt_group:
        walk_statements(&((group_stmt*)s)->children, visit, data, enter);
        break;
      case stmt_section_spec:
        walk_statements(&((section_spec_stmt*)s)->children, visit, data, enter);
        break;
      case stmt_constructors:
        // The children are one global list, not the statement's own, so a tree with two such
        // statements has that list walked twice.
        walk_statements(&constructor_list, visit, data, enter);
        break;
      case stmt_assignment:
      case stmt_input_file:
      case stmt_address:
      case stmt_input_section:
      case stmt_object_symbols:
      case stmt_fill:
      case stmt_data:
      case stmt_reloc:
      case stmt_target:
      case stmt_output_file:
      case stmt_padding:
      case stmt_insert:
        break;
      default:
        // A new statement kind must be given a case above, even one without children, or any walk
        // that meets it fails here.
        JEX_FAIL();
    }
  }
}

void walk_all_statements(void (*visit)(stmt_header*, void*), void* data) {
  walk_statements(&top_list, visit, data);
}

// ------------------------------------------------------------ input files

input_file_stmt* make_input_file_statement(const char* name, input_file_kind kind, const char* target,
                                           bool append) {
  input_file_stmt* p;
  // Appended files take their place in the tree at the current list. The others are absent from
  // it, yet both sorts join inputs_in_order below.
  if (append) {
    p = (input_file_stmt*)append_statement(stmt_input_file, sizeof(input_file_stmt));
  } else {
    p = (input_file_stmt*)alloc_in_tree(sizeof(input_file_stmt));
    p->header.kind = stmt_input_file;
  }
  p->target = target;
  // The pointer is kept, not copied, so the name must last as long as the statement.
  // add_input_file copies the paths it builds for this reason.
  p->filename = name;
  p->local_sym_name = name;
  unsigned f = 0;
  switch (kind) {
    case lang_input_library:
      f = file_search_lib | file_search_dirs | file_real;
      // A leading colon asks for the file name as written: :libx.a searches for libx.a, while
      // local_sym_name becomes -l:libx.a. A colon alone has nothing after it and is treated as an
      // ordinary library name.
      if (name && name[0] == ':' && name[1]) {
        f |= file_exact_name;
        p->filename = name + 1;
      }
      {
        std::string local = std::string("-l") + (name ? name : "");
        p->local_sym_name = tree_strdup(local.c_str());
      }
      break;
    case lang_input_just_symbols:
      f = file_just_syms | file_real;
      break;
    case lang_input_marker:
      f = file_search_dirs;
      break;
    case lang_input_fake:
      f = 0;
      break;
    case lang_input_searched:
      f = file_search_dirs | file_real;
      break;
    case lang_input_plain:
      f = file_real;
      break;
    default:
      JEX_FAIL();
  }
  // The options in force are captured now. Later changes to file_flags affect files named after
  // them and not this one.
  if (file_flags.sysroot) f |= file_sysroot;
  if (file_flags.dynamic) f |= file_dynamic;
  if (file_flags.add_needed) f |= file_add_needed;
  if (file_flags.as_needed) f |= file_as_needed;
  if (file_flags.whole_archive) f |= file_whole_archive;
  p->flags = f;
  have_named_input = true;
  *inputs_in_order.tail = &p->header;
  // The chain runs through next_real, not header.next, which belongs to the tree. The cast lets
  // one stmt_list type serve both.
  inputs_in_order.tail = (stmt_header**)&p->next_real;
  return p;
}

// A name starting with = or $SYSROOT is taken relative to the sysroot: with a root of /r,
// =/lib/a.o becomes /r/lib/a.o.
input_file_stmt* add_input_file(const char* name, input_file_kind kind, const char* target) {
  const char* root = sysroot_path ? sysroot_path : "";
  size_t drop = 0;
  if (name && name[0] == '=')
    drop = 1;
  else if (name && strncmp(name, "$SYSROOT", 8) == 0)
    drop = 8;
  if (drop && *root) {
    std::string full = std::string(root) + (name + drop);
    file_flags_rec saved = file_flags;
    // The name already starts with the root, so this file goes without the sysroot flag. The saved
    // flags are put back for the files that follow.
    file_flags.sysroot = 0;
    input_file_stmt* p = make_input_file_statement(tree_strdup(full.c_str()), kind, target, true);
    file_flags = saved;
    return p;
  }
  return make_input_file_statement(name, kind, target, true);
}

// Until close_group, statements go into the group's list. It takes one place on the list stack.
void open_group() {
  auto* g = (group_stmt*)append_statement(stmt_group, sizeof(group_stmt));
  init_list(&g->children);
  push_stat_ptr(&g->children);
}

void close_group() { pop_stat_ptr(); }

// ------------------------------------------------------- output sections

out_section_stmt* lookup_section_statement(const char* name, int constraint, bool create, bool copy_name) {
  if (!section_table) JEX_FAIL();
  uint64_t hash;
  out_section_stmt* first = section_table->find(name, &hash);
  if (!first) {
    if (!create) return nullptr;
  } else {
    if (!(create && constraint == SPECIAL)) {
      for (out_section_stmt* os = first; os; os = os->hash_next)
        if (os->constraint == constraint || (constraint == 0 && os->constraint >= 0)) return os;
    }
    if (!create) return nullptr;
  }
  auto* os = (out_section_stmt*)append_statement(stmt_output_section, sizeof(out_section_stmt));
  init_list(&os->children);
  // Statements of the same name share the first one's string, so a name is copied at most once.
  // Without copy_name the caller's string must outlive the tree.
  os->name = first ? first->name : copy_name ? tree_strdup(name) : name;
  os->constraint = constraint;
  if (!first) {
    section_table->insert(os, hash);
  } else {
    // The first statement stays at the head, since the table points to it, and the new one goes
    // right behind it. Made in the order A, B, C, the chain reads A, C, B.
    os->hash_next = first->hash_next;
    first->hash_next = os;
  }
  // The chain of all output section statements.
  auto* last = output_sections.first
                   ? (out_section_stmt*)((char*)output_sections.tail - offsetof(out_section_stmt, next_os))
                   : nullptr;
  // The tail points at the last statement's next_os field, so stepping back by that field's offset
  // finds the statement. An empty chain's tail points at the list itself, which is why first is
  // tested.
  os->prev_os = last;
  *output_sections.tail = &os->header;
  output_sections.tail = (stmt_header**)&os->next_os;
  return os;
}

// What a statement without a part of its own stands for. The alignments are -1, meaning not given,
// which differs from 0, an alignment of one byte.
const os_script_part no_script_part = {nullptr, nullptr, nullptr, nullptr, nullptr, 1, -1, -1};

// Call this before writing any script field. Most of a large link's statements need none of them,
// so the part is made on first use; it starts as a copy of the defaults because zeroed memory
// would mean something else.
os_script_part* own_script_part(out_section_stmt* os) {
  if (!os->script) {
    os->script = (os_script_part*)alloc_section_record(sizeof(os_script_part));
    *os->script = no_script_part;
  }
  return os->script;
}

// A cheap test that spares a search by name. True means only that a search is needed; false means
// no section of this name can exist beyond the statement's own.
bool output_may_have_section_named(const out_section_stmt* os) {
  // Not when the output's sections are all the statements' and os is the
  // only statement of its name.
  if (!section_table || section_table->output_sections_made != output_file_handle->section_count || os->hash_next)
    return true;
  uint64_t hash;
  // A null hash_next may also belong to the last of several statements, so os has to be the head
  // of its chain as well.
  return section_table->find(os->name, &hash) != os;
}

// Takes 1 when a section is made for a statement and -1 when one is dropped. A missed call makes
// the counts disagree, or agree wrongly, in output_may_have_section_named.
void count_output_section_of_statement(int change) {
  if (!section_table) JEX_FAIL();
  section_table->output_sections_made += change;
}

out_section_stmt* find_section_statement(const char* name) {
  return lookup_section_statement(name, 0, false);
}

// Gives the power of two, rounding up: 16 gives 4 and 24 gives 5. No expression gives -1, and a
// value of 0 gives 0, the same as a value of 1.
static int alignment_power(script_expr_node* e, const char* what) {
  if (!e) return -1;
  uint32_t v = expression_int_value(e, 0, what);
  int p = 0;
  while (p < 32 && (1u << p) < v) ++p;
  return v ? p : 0;
}

out_section_stmt* open_output_section(const char* name, script_expr_node* address, int sectype,
                                      script_expr_node* align, script_expr_node* subalign,
                                      script_expr_node* load_base, int constraint,
                                      int align_with_input, bool copy_name) {
  out_section_stmt* os = lookup_section_statement(name, constraint, true, copy_name);
  current_output_section = os;
  // A section opened again keeps its first address, but takes the new type and flags.
  if (!os->addr_tree) os->addr_tree = address;
  os->sectype = sectype;
  os->flags = sectype == section_type_noload ? 0x200 : 0;
  push_stat_ptr(&os->children);
  if (align_with_input == ALIGN_WITH_INPUT) {
    os->bits |= os_align_lma_with_input;
    if (align) report_message("%F%P:%S: error: align with input and explicit align specified\n", align);
  }
  int sub = alignment_power(subalign, "subsection alignment");
  int sec = alignment_power(align, "section alignment");
  // The part is made only if something departs from the defaults. A section that already has one
  // gets its values rewritten even when none are given, so nothing from an earlier opening
  // lingers.
  if (os->script || sub != -1 || sec != -1 || load_base) {
    os_script_part* p = own_script_part(os);
    p->block_value = 1;
    p->subsection_alignment = sub;
    p->section_alignment = sec;
    p->load_base = load_base;
  }
  return os;
}

// Works on current_output_section and pops the list pushed by open_output_section, so the two must
// be paired.
void close_output_section(fill_pattern* fill, const char* region, phdr_name* phdrs,
                          const char* lma_region) {
  out_section_stmt* os = current_output_section;
  // Comes before the test of os->script, as naming a load region can create the part.
  assign_regions(os, region, lma_region, script_of(os).load_base != nullptr, os->addr_tree != nullptr);
  if (os->script || fill || phdrs) {
    os_script_part* p = own_script_part(os);
    p->fill = fill;
    p->phdrs = phdrs;
  }
  pop_stat_ptr();
}

// ------------------------------------------------ section specifications

namespace {

// The kinds other than general promise that each pattern is a plain name or a prefix, that no
// section name fits two of them, and that slots is filled with names first.
enum walk_kind : int {
  walk_general = 0,
  walk_one_name = 1,
  walk_one_prefix = 2,
  walk_name_prefix = 3,
  walk_name_two_prefixes = 4,
  walk_two_names_two_prefixes = 5,
};

bool has_wildcard(const char* p) { return strpbrk(p, "?*[") != nullptr; }

// A pattern of four or more literal characters followed by one final "*".
bool is_prefix_pattern(const char* p) {
  const char* w = strpbrk(p, "?*[");
  return w && *w == '*' && w - p >= 4 && w[1] == 0;
}

size_t literal_length(const char* p) {
  const char* w = strpbrk(p, "?*[");
  return w ? (size_t)(w - p) : strlen(p) + 1;  // a plain name counts its end
}

// Decides whether a specification is simple enough for a special walk. Every early return leaves
// walk_general, which makes no promise about the patterns.
void choose_walk(section_spec_stmt* s) {
  s->walk_kind = walk_general;
  int count = 0, names = 0, prefixes = 0;
  for (section_pattern* p = s->patterns; p; p = p->next) {
    ++count;
    // A pattern without a name takes any section, so it can't be told apart by name.
    if (!p->name) return;
    if (has_wildcard(p->name)) {
      if (!is_prefix_pattern(p->name)) return;
      ++prefixes;
    } else {
      ++names;
    }
  }
  if (count == 0 || count > 4) return;
  for (section_pattern* a = s->patterns; a; a = a->next)
    for (section_pattern* b = a->next; b; b = b->next) {
      // Two patterns overlap if they agree over the shorter literal part. For .text and .text*
      // that part is 5 characters, which are equal, so the walk stays general. For .text and
      // .text.* it is 6, where the end of the name differs from the dot, so the two are distinct.
      // The same name twice also counts as overlap.
      size_t la = literal_length(a->name), lb = literal_length(b->name);
      size_t n = la < lb ? la : lb;
      if (memcmp(a->name, b->name, n) == 0) return;
    }
  int kind;
  if (names == 1 && prefixes == 0)
    kind = walk_one_name;
  else if (names == 0 && prefixes == 1)
    kind = walk_one_prefix;
  else if (names == 1 && prefixes == 1)
    kind = walk_name_prefix;
  else if (names == 1 && prefixes == 2)
    kind = walk_name_two_prefixes;
  else if (names == 2 && prefixes == 2)
    kind = walk_two_names_two_prefixes;
  else
    return;
  // Plain names fill the first slots and prefixes follow, each group in script order, so the kind
  // alone tells what a slot holds.
  int slot = 0;
  for (section_pattern* p = s->patterns; p; p = p->next)
    if (!has_wildcard(p->name)) s->slots[slot++] = p;
  for (section_pattern* p = s->patterns; p; p = p->next)
    if (has_wildcard(p->name)) s->slots[slot++] = p;
  s->walk_kind = kind;
}

}  // namespace

void add_section_spec(wildcard_spec* file, section_pattern* patterns, bool keep) {
  auto* s = (section_spec_stmt*)append_statement(stmt_section_spec, sizeof(section_spec_stmt));
  init_list(&s->children);
  // The list arrives newest first.
  section_pattern* ordered = nullptr;
  // Reverses the links in place, so the caller's list is used up and belongs to the statement from
  // here on.
  while (patterns) {
    section_pattern* next = patterns->next;
    patterns->next = ordered;
    ordered = patterns;
    patterns = next;
  }
  s->patterns = ordered;
  s->keep_sections = keep;
  if (file) {
    s->filename = file->name;
    s->filenames_sorted = file->sorted == sort_by_name;
    s->exclude_files = file->excluded;
    s->flags = file->flags;
    // A lone * becomes null, so that matching every file needs no pattern comparison.
    if (s->filename && strcmp(s->filename, "*") == 0) s->filename = nullptr;
    // A file named without wildcards counts as an input the user asked for.
    if (s->filename && !has_wildcard(s->filename)) have_named_input = true;
  }
  // Has to follow the assignment of patterns, which it reads in their final order.
  choose_walk(s);
}

// ------------------------------------------------------ simple statements

void add_section_address(const char* name, script_expr_node* address, void* segment) {
  auto* a = (address_stmt*)append_statement(stmt_address, sizeof(address_stmt));
  a->section_name = name;
  a->address = address;
  a->segment = segment;
}

void add_assignment_statement(script_expr_node* exp) {
  auto* a = (assign_stmt*)append_statement(stmt_assignment, sizeof(assign_stmt));
  a->exp = exp;
}

void add_fill_statement(fill_pattern* fill) {
  auto* f = (fill_stmt*)append_statement(stmt_fill, sizeof(fill_stmt));
  f->fill = fill;
}

void add_data_statement(int type, script_expr_node* exp) {
  auto* d = (data_stmt*)append_statement(stmt_data, sizeof(data_stmt));
  d->type = type;
  d->exp = exp;
}

void add_reloc_statement(int reloc, const ozmo_reloc_howto* howto, ozmo_section* section,
                         const char* name, script_expr_node* addend) {
  auto* r = (reloc_stmt*)append_statement(stmt_reloc, sizeof(reloc_stmt));
  r->reloc = reloc;
  r->howto = howto;
  r->section = section;
  r->name = name;
  r->addend_exp = addend;
}

void add_target_statement(const char* target) {
  auto* t = (target_stmt*)append_statement(stmt_target, sizeof(target_stmt));
  t->target = target;
}

void add_output_file_statement() {
  auto* o = (output_file_stmt*)append_statement(stmt_output_file, sizeof(output_file_stmt));
  // The name is read now, so this runs after the parse, when script and command line have both had
  // their say.
  o->name = output_file_name_set ? output_file_name_set : output_filename;
}

void add_insert_statement(const char* where, bool before) {
  auto* i = (insert_stmt*)append_statement(stmt_insert, sizeof(insert_stmt));
  i->where = where;
  i->is_before = before;
  // A script with INSERT augments the default script instead of replacing
  // it.  The file saved before the latest -T has been closed when there was
  // one, so only "none" can be put back.
  if (!script_file_before_latest && saved_script_file) {
    fclose(saved_script_file);
    saved_script_file = nullptr;
  }
}

void add_simple_statement(int kind) {
  size_t size = kind == stmt_constructors ? sizeof(stmt_header) : sizeof(stmt_header);
  append_statement(kind, size);
}

void set_entry_symbol(const char* name, bool from_cmdline) {
  // The command line beats a script whichever comes first; between two names from the same source
  // the later one wins.
  if (from_cmdline || !entry_symbol_name || !entry_from_cmdline) {
    entry_symbol_name = name;
    entry_from_cmdline = from_cmdline;
  }
}

void lang_set_output_name(const char* name, bool from_script) {
  // A script's name counts only if none was set before, so the first OUTPUT in scripts holds. The
  // command line replaces whatever is there.
  if (!from_script || !output_name_set) {
    output_file_name_set = name;
    output_filename = name;
  }
  output_name_set = true;
}

void set_output_format(const char* deflt, const char* big, const char* little, bool from_script) {
  // A script's format gives way to one already chosen, by the command line or by an earlier
  // script.
  if (from_script && output_target_name) return;
  if (target_big_endian_option)
    output_target_name = big ? big : deflt;
  else if (target_little_endian_option && little)
    output_target_name = little;
  else
    output_target_name = deflt;
}

// Names the marker made by init_statement_tree instead of adding a statement, which is how the
// file comes ahead of all others. The file_real flag turns the marker into a file to be opened.
void set_startup_file(const char* name) {
  if (startup_file->filename) report_message("%P%F: multiple STARTUP files\n");
  startup_file->filename = name;
  startup_file->local_sym_name = name;
  startup_file->flags |= file_real;
}

// Words are split at commas and white space, with empty ones skipped, and compared without regard
// to case. An unknown word is reported and the rest are still read.
void set_script_features(const char* text) {
  std::string s(text);
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ',' || isspace((unsigned char)s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ',' && !isspace((unsigned char)s[j])) ++j;
    if (j > i) {
      std::string word = s.substr(i, j - i);
      if (strcasecmp(word.c_str(), "SANE_EXPR") == 0)
        sane_expr = true;
      else
        report_message("%X%P: unknown feature `%s'\n", word.c_str());
    }
    i = j;
  }
}

void set_float_mode(bool on) { float_mode = on; }

void note_map_options(const char*) {}

void add_program_header(const char* name, script_expr_node* type, bool filehdr, bool phdrs,
                        script_expr_node* at, script_expr_node* flags) {
  auto* n = (phdr_spec*)alloc_in_tree(sizeof(phdr_spec));
  n->name = name;
  // Evaluated at once, unlike at and flags, which are kept as expressions.
  n->type = expression_int_value(type, 0, "program header type");
  n->filehdr = filehdr;
  n->phdrs = phdrs;
  n->at = at;
  n->flags = flags;
  phdr_spec** tail = &program_headers;
  // Type 1 is PT_LOAD. The headers lie at the start of the file, so a loadable segment that holds
  // them can't follow one that doesn't. The problem is reported once and the entry is still added.
  if (n->type == 1 && (filehdr || phdrs)) {
    for (phdr_spec* p = program_headers; p; p = p->next) {
      if (p->type == 1 && !p->filehdr && !p->phdrs) {
        report_message("%X%P:%S: PHDRS and FILEHDR are not supported when prior PT_LOAD headers lack them\n",
                       nullptr);
        break;
      }
    }
  }
  while (*tail) tail = &(*tail)->next;
  *tail = n;
}

static void push_nocrossrefs(name_list* list, int onlyfirst) {
  // Allocated outside the pools, as are the name lists built in close_overlay. The newest record
  // comes first.
  auto* r = (nocrossref_rec*)xmalloc(sizeof(nocrossref_rec));
  r->list = list;
  r->onlyfirst = onlyfirst;
  r->next = nocrossref_lists;
  nocrossref_lists = r;
  check_nocrossrefs = true;
  // The checks need every symbol's references recorded.
  link_info.notice_all = true;
}

void record_nocrossrefs(name_list* list) { push_nocrossrefs(list, 0); }
void record_nocrossrefs_to(name_list* list) { push_nocrossrefs(list, 1); }

// ---------------------------------------------------------------- overlays

void open_overlay(script_expr_node* address, script_expr_node* subalign) {
  if (overlay.start || overlay.subalign || overlay.max_size) JEX_FAIL();
  overlay.start = address;
  overlay.subalign = subalign;
}

void open_overlay_section(const char* name) {
  open_output_section(name, overlay.start, section_type_overlay, nullptr, overlay.subalign, nullptr, 0, 0);
  // The first section opens at the overlay's own address; from then on start is ADDR of that
  // section, so the others share its address even if the script gave none. With .a and .b, .b
  // opens at ADDR(.a).
  if (!overlay.members) overlay.start = make_name_node(ADDR, name);
  auto* m = (overlay_member*)xmalloc(sizeof(overlay_member));
  m->os = current_output_section;
  m->next = overlay.members;
  overlay.members = m;
  script_expr_node* size = make_name_node(SIZEOF, name);
  // Grows one section at a time: SIZEOF(.a), then MAX(SIZEOF(.a), SIZEOF(.b)). close_overlay moves
  // the location counter past the largest section with it.
  overlay.max_size = overlay.max_size ? make_binary_node(MAX_K, overlay.max_size, size) : size;
}

void close_overlay_section(fill_pattern* fill, phdr_name* phdrs) {
  const char* name = current_output_section->name;
  close_output_section(fill, default_region_name, phdrs, nullptr);
  std::string clean;
  // Characters that can't stand in a C identifier are dropped, so .text0 gives __load_start_text0
  // and __load_stop_text0.
  for (const char* p = name; *p; ++p)
    if (isalnum((unsigned char)*p) || *p == '_') clean += *p;
  std::string start = "__load_start_" + clean, stop = "__load_stop_" + clean;
  // The section is closed by now, so these assignments go to the surrounding list, right after the
  // section and not inside it.
  add_assignment_statement(make_provide_node(tree_strdup(start.c_str()), make_name_node(LOADADDR, name), false));
  add_assignment_statement(make_provide_node(
      tree_strdup(stop.c_str()),
      make_binary_node('+', make_name_node(LOADADDR, name), make_name_node(SIZEOF, name)), false));
}

void close_overlay(script_expr_node* lma, bool nocrossrefs, fill_pattern* fill, const char* region_name,
                   phdr_name* phdrs, const char* lma_region_name) {
  out_section_stmt tmp{};
  assign_regions(&tmp, region_name, lma_region_name, lma != nullptr, true);
  name_list* names = nullptr;
  if (overlay.members) {
    out_section_stmt* newest = overlay.members->os;
    // The last section carries the update of the location counter, to start plus the largest size,
    // since the following statement continues from there.
    newest->bits |= os_keep_with_symbols;
    own_script_part(newest)->update_dot_tree =
        make_assign_node(".", make_binary_node('+', overlay.start, overlay.max_size), false);
  }
  for (overlay_member* m = overlay.members; m;) {
    out_section_stmt* os = m->os;
    os_script_part* p = own_script_part(os);
    // A section's own fill, and likewise its own program headers below, takes precedence over the
    // overlay's.
    if (fill && !p->fill) p->fill = fill;
    // A null next means the first section in the script. It takes the load address and becomes a
    // normal section; the others keep the overlay type given when they were opened.
    if (!m->next) {
      p->load_base = lma;
      os->sectype = section_type_normal;
    }
    // Replaces the default region that close_overlay_section had assigned.
    os->region = tmp.region;
    p->lma_region = script_of(&tmp).lma_region;
    if (!p->phdrs) p->phdrs = phdrs;
    if (nocrossrefs) {
      auto* n = (name_list*)xmalloc(sizeof(name_list));
      n->name = os->name;
      // Members come newest first and are added at the front, so the names end up in script order.
      n->next = names;
      names = n;
    }
    overlay_member* next = m->next;
    free(m);
    m = next;
  }
  if (nocrossrefs) record_nocrossrefs(names);
  overlay = {};
}

// -------------------------------------------------------- memory regions

memory_region* lookup_memory_region(const char* name) {
  if (!name) return nullptr;
  for (memory_region* r = memory_regions; r; r = r->next) {
    if (strcmp(r->name, name) == 0) return r;
    for (name_list* a = r->aliases; a; a = a->next)
      if (strcmp(a->name, name) == 0) return r;
  }
  return nullptr;
}

// Gives null only for a null name. An unknown region is made even without create, after a warning
// unless it is the default one, so parsing goes on and the same name does not warn again. With
// create, an existing region is returned after a warning.
memory_region* find_memory_region(const char* name, bool create) {
  if (!name) return nullptr;
  if (memory_region* r = lookup_memory_region(name)) {
    if (create) report_message("%P:%S: warning: redeclaration of memory region `%s'\n", nullptr, name);
    return r;
  }
  if (!create && strcmp(name, default_region_name) != 0)
    report_message("%P:%S: warning: memory region `%s' not declared\n", nullptr, name);
  auto* r = (memory_region*)xcalloc(1, sizeof(memory_region));
  r->name = xstrdup(name);
  // Until the script sets a length, the region spans nearly the whole 32-bit range, so an
  // undeclared one sets hardly any limit.
  r->length = ~0u;
  memory_region** tail = &memory_regions;
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  return r;
}

// Bits add to those already set. An exclamation mark flips the sense of all letters after it: rw!x
// gives flags 0x8 | 0x20 = 0x28 and not_flags 0x10.
void parse_region_attributes(memory_region* region, const char* letters, bool invert) {
  for (const char* p = letters; *p; ++p) {
    uint32_t bit;
    switch (*p) {
      case 'A': case 'a': bit = 0x1; break;
      case 'I': case 'i': case 'L': case 'l': bit = 0x2; break;
      case 'R': case 'r': bit = 0x8; break;
      case 'W': case 'w': bit = 0x20; break;
      case 'X': case 'x': bit = 0x10; break;
      case '!':
        invert = !invert;
        continue;
      default: {
        // The printer has no directive for a single character.
        char c[2] = {*p, 0};
        report_message("%P%F: invalid character %s (%d) in flags\n", c, *p);
        continue;
      }
    }
    if (invert)
      region->not_flags |= bit;
    else
      region->flags |= bit;
  }
}

void add_region_alias(const char* alias, const char* region) {
  if (strcmp(alias, default_region_name) == 0 || strcmp(region, default_region_name) == 0)
    report_message("%F%P:%S: error: alias for default memory region\n", nullptr);
  // The lookup covers both regions and aliases, so a name can refer to one region only.
  if (lookup_memory_region(alias))
    report_message("%F%P:%S: error: redefinition of memory region alias `%s'\n", nullptr, alias);
  memory_region* r = lookup_memory_region(region);
  if (!r)
    report_message("%F%P:%S: error: memory region `%s' for alias `%s' does not exist\n", nullptr, region,
                   alias);
  auto* n = (name_list*)xmalloc(sizeof(name_list));
  n->name = xstrdup(alias);
  n->next = r->aliases;
  r->aliases = n;
}

void assign_regions(out_section_stmt* os, const char* region, const char* lma_region, bool have_lma,
                    bool have_vma) {
  memory_region* lma = lma_region ? find_memory_region(lma_region, false) : nullptr;
  // A plain section without a part gets none just to record a null. One that has a part is always
  // written, which clears an earlier load region.
  if (lma || os->script) own_script_part(os)->lma_region = lma;
  // A section given only a load region, with neither an address nor a run region, runs where it is
  // loaded.
  if (lma_region && !have_vma && strcmp(region, default_region_name) == 0)
    os->region = lma;
  else
    os->region = find_memory_region(region, false);
  if (lma_region && have_lma)
    report_message("%X%P:%S: section has both a load address and a load region\n", nullptr);
}

// --------------------------------------------------------- segment starts

segment_start_rec* segment_start_lookup(const char* name) {
  for (segment_start_rec* s = segment_starts; s; s = s->next)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// Setting the same segment twice keeps one record with the later value. The name is copied, so the
// caller may reuse its buffer.
segment_start_rec* add_segment_start(const char* name, ozmo_vma value) {
  if (segment_start_rec* s = segment_start_lookup(name)) {
    s->value = value;
    return s;
  }
  auto* s = (segment_start_rec*)xcalloc(1, sizeof(segment_start_rec));
  s->name = xstrdup(name);
  s->value = value;
  s->next = segment_starts;
  segment_starts = s;
  return s;
}

// Version scripts and dynamic lists: jexversion.cc.

// ----------------------------------------------------------- priorities

unsigned section_init_priority(const char* name) {
  const char* digits = nullptr;
  bool reversed = false;
  if (strncmp(name, ".init_array.", 12) == 0 || strncmp(name, ".fini_array.", 12) == 0) {
    digits = name + 12;
  } else if (strncmp(name, ".ctors.", 7) == 0 || strncmp(name, ".dtors.", 7) == 0) {
    digits = name + 7;
    reversed = true;
  } else {
    return 0;
  }
  // strtoul would accept leading blanks and signs, so the first character is checked here.
  if (!isdigit((unsigned char)*digits)) return 0;
  char* end;
  unsigned long n = strtoul(digits, &end, 10);
  if (*end) return 0;
  return reversed ? (unsigned)(65535 - n) : (unsigned)n;
}

// ------------------------------------------------------ after the parse

void finish_statement_tree() { add_output_file_statement(); }


// ------------------------------------------------ services of the pipeline

unsigned opb_shift;

// Turns the target's octets per byte into a shift: 1 gives 0, 2 gives 1, 4 gives 2. Without an
// output file it is 0. A count that is not a power of two can't be written as a shift and fails.
void compute_opb_shift() {
  unsigned opb = output_file_handle ? ozmo_octets_per_byte(output_file_handle, nullptr) : 1;
  unsigned shift = 0;
  while ((1u << shift) < opb) ++shift;
  if ((1u << shift) != opb) JEX_FAIL();
  opb_shift = shift;
}

void ignore_library_errors(const char*, va_list) {}

// Continues a search begun by lookup_section_statement, under the same matching rule. The order is
// that of the hash chain, where statements after the first come newest first.
out_section_stmt* next_statement_of_name(out_section_stmt* os, int constraint) {
  for (out_section_stmt* o = os->hash_next; o; o = o->hash_next)
    if (o->constraint == constraint || (constraint == 0 && o->constraint >= 0)) return o;
  return nullptr;
}
