// The script settings of a link, reading script files, --defsym, and the
// scripts met among the input files.
#include "script.h"

#include <cstring>
#include <sstream>
#include <unordered_map>

#include "cmdline.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "expression.h"
#include "fileread.h"
#include "incremental.h"
#include "parameters.h"
#include "readsyms.h"
#include "script_driver.h"
#include "script_grammar.hh"
#include "object.h"
#include "symbols.h"
#include "target.h"
#include "workqueue.h"

namespace vantor {

// Gathers what scripts and --defsym say into one settings object and later turns the recorded
// assignments into symbol values. A script's text is copied into memory and parsed through a
// Script_parse_context, whose grammar actions call back into Script_settings. The assigned symbols
// then go through three phases that depend on their order: enter_script_symbols() creates them,
// set_absolute_script_symbols() stores values that can be computed before placement, and
// settle_script_symbols() stores the final ones and runs the assertions. A script met among the
// inputs is parsed the same way, after which the files it names are queued as a chain of reading
// tasks.
Script_settings::Script_settings() = default;
// Defined here, where expression.h is included, because destroying the assignments and assertions
// deletes Expression objects, and script.h itself only forward-declares that type.
Script_settings::~Script_settings() = default;

// Takes over `value`. An assignment to dot goes to the SECTIONS commands alone and never enters
// assignments_, so the symbol phases below see named symbols only.
void Script_settings::add_symbol_assignment(const char* name, size_t length, Expression* value,
                                            bool provide, bool hidden, bool is_defsym) {
  std::string n(name, length);
  if (n == ".") {
    // The misuse is reported, but the assignment is still recorded, so the parse goes on and can
    // report further errors.
    if (provide || hidden) link_error(_("invalid use of PROVIDE for dot symbol"));
    sections_.append_dot_assignment(value);
    return;
  }
  auto a = std::make_unique<Script_symbol_assignment>();
  a->name = n;
  a->value.reset(value);
  a->is_defsym = is_defsym;
  a->provide = provide;
  a->hidden = hidden;
  // Inside SECTIONS the same object is known in two places: assignments_ owns it, and the section
  // commands hold a plain pointer. Owning it through a unique_ptr keeps that pointer good when the
  // vector grows.
  if (sections_.in_sections_clause()) {
    vantor_assert(!is_defsym);
    a->in_sections = true;
    sections_.add_symbol_assignment(a.get());
  }
  assignments_.push_back(std::move(a));
  // A name is never in both definitions_ and references_. With "a = b + 1; b = 2;" the first
  // statement puts b in references_ and the second moves it to definitions_. A PROVIDE changes
  // neither set, so refers_to_symbol() still answers true for a name that only a PROVIDE would
  // define.
  if (!provide) {
    definitions_.insert(n);
    references_.erase(n);
  }
}

// An assertion written inside SECTIONS belongs to the section commands and is not seen by
// check_assertions(); one outside is owned here.
void Script_settings::add_assertion(Expression* e, const char* message, size_t length) {
  if (sections_.in_sections_clause()) {
    sections_.add_assertion(e, message, length);
    return;
  }
  auto a = std::make_unique<Script_assert_entry>();
  a->expression.reset(e);
  a->message.assign(message, length);
  assertions_.push_back(std::move(a));
}

void Script_settings::add_referenced_symbol(const char* name, size_t length) {
  std::string n(name, length);
  // Skipping names already defined keeps the two sets disjoint whichever comes first, the use or
  // the definition.
  if (n == "." || definitions_.count(n) != 0) return;
  references_.insert(std::move(n));
}

// Includes PROVIDE names and those assigned inside SECTIONS, whether or not a symbol was made for
// them; a name assigned several times appears once.
void Script_settings::collect_assigned_names(std::unordered_set<std::string>* names) const {
  for (const auto& a : assignments_) names->insert(a->name);
}

// Compares against every recorded assignment, so a PROVIDE counts even if it ends up defining
// nothing.
bool Script_settings::has_pending_assignment(const char* name) const {
  for (const auto& a : assignments_)
    if (a->name == name) return true;
  return false;
}

void Script_settings::flag_assignment_symbol_uses(Global_symbol_table* symtab) const {
  for (const auto& a : assignments_) a->value->mark_referenced_symbols(symtab);
}

// An expression that evaluates to zero fails. The loop does not stop there, so all failing
// assertions are reported, and each message goes through "%s" so that a percent sign in it is
// printed as written.
void Script_settings::check_assertions(const Global_symbol_table* symtab,
                                       const Output_layout* layout) const {
  for (const auto& a : assertions_)
    if (a->expression->eval_without_dot(symtab, layout, true) == 0)
      link_error("%s", a->message.c_str());
}

// Must run before the other symbol phases, since they skip or assert on assignments whose `symbol`
// is still null.
void Script_settings::enter_script_symbols(Global_symbol_table* symtab,
                                           const Output_layout* layout) {
  // A name assigned again is the same symbol: it takes each value in
  // script order, so the last assignment wins (and "x += 4" reads the value
  // before it); a later PROVIDE of a name already assigned does nothing.
  std::unordered_map<std::string, Script_symbol_assignment*> entered;
  // Holds the first assignment of each name in script order, while `entered` maps the name to its
  // latest one. Walking this vector instead of the hash map keeps the visibility pass below in a
  // fixed order.
  std::vector<Script_symbol_assignment*> last;
  for (const auto& a : assignments_) {
    auto p = entered.find(a->name);
    if (p == entered.end()) {
      a->add_to_table(symtab, layout);
      // A PROVIDE that made no symbol is not remembered, so a later assignment of the same name
      // starts afresh with its own add_to_table().
      if (a->symbol != nullptr) {
        entered.emplace(a->name, a.get());
        last.push_back(a.get());
      }
    } else if (!a->provide) {
      // Repeated assignments share one symbol. In "x = 1; PROVIDE(x = 2); x = 5;" the first and
      // third point to the same symbol, and the PROVIDE keeps a null one, which later phases pass
      // over.
      a->symbol = p->second->symbol;
      a->take_early_value(symtab, layout);
      p->second = a.get();
    }
  }
  // The visibility the last assignment leaves is known now, before the
  // dynamic symbols are chosen: "x = hidden_symbol;" hands on hidden, and
  // a hidden or internal symbol binds within the output.
  if (parameters->options().relocatable()) return;
  for (const Script_symbol_assignment* first : last) {
    // `first` only supplies the name; the map leads to the assignment that had the last word.
    const Script_symbol_assignment* a = entered.find(first->name)->second;
    unsigned char visibility = elf::STV_DEFAULT;
    if (a->hidden) {
      visibility = elf::STV_HIDDEN;
    } else {
      uint64_t v;
      Output_section* section = nullptr;
      // Evaluated for its visibility only; the value and section it yields are dropped here.
      a->value->trial_eval(symtab, layout, &v, &section, &visibility);
    }
    // Default and protected visibility leave the symbol as it is.
    if (visibility == elf::STV_HIDDEN || visibility == elf::STV_INTERNAL)
      symtab->make_forced_local(a->symbol);
  }
}

// Dot is not available outside SECTIONS and no dot section is passed, so set_if_absolute() refuses
// any value that belongs to a section and stores only absolute ones.
void Script_settings::set_absolute_script_symbols(const Global_symbol_table* symtab,
                                                  const Output_layout* layout) {
  for (const auto& a : assignments_)
    if (!a->in_sections) a->set_if_absolute(symtab, layout, false, 0, nullptr);
}

void Script_settings::settle_script_symbols(const Global_symbol_table* symtab,
                                            const Output_layout* layout) {
  // Script order matters, because an assignment may read a symbol that an earlier one has just
  // set.
  for (const auto& a : assignments_)
    if (!a->in_sections) a->finalize_maybe_dot(symtab, layout, false, 0, nullptr);
  sections_.settle_symbols(symtab, layout);
  // Runs last so that assertions see the final values from both outside and inside SECTIONS.
  check_assertions(symtab, layout);
}

namespace {

// The symbol's real class depends on the target's word size, so the cast must match it. On a
// 32-bit target the upper half is dropped: 0x100000010 is stored as 0x10.
void store_symbol_value(Global_symbol* symbol, uint64_t value) {
  int size = parameters->target().get_size();
  if (size == 32)
    static_cast<Sized_global_symbol<32>*>(symbol)->set_value(static_cast<uint32_t>(value));
  else if (size == 64)
    static_cast<Sized_global_symbol<64>*>(symbol)->set_value(value);
  else
    vantor_unreachable();
}

}  // namespace

void Script_symbol_assignment::add_to_table(Global_symbol_table* symtab,
                                            const Output_layout* layout) {
  Definition_origin origin = is_defsym ? DEFINED_BY_DEFSYM : DEFINED_IN_SCRIPT;
  unsigned visibility = hidden ? elf::STV_HIDDEN : elf::STV_DEFAULT;
  // Passing `provide` lets the table decline, in which case `symbol` stays null. No value from the
  // expression is given here; take_early_value() supplies what is known so far.
  symbol = symtab->define_as_constant(name.c_str(), nullptr, origin, 0, 0, elf::STT_NOTYPE,
                                      elf::STB_GLOBAL, visibility, 0, provide, true);
  if (symbol != nullptr) take_early_value(symtab, layout);
}

void Script_symbol_assignment::take_early_value(const Global_symbol_table* symtab,
                                                const Output_layout* layout) {
  // A value that moves with a section is no absolute symbol to the
  // relocation scan (a position-independent output relocates it); an
  // absolute value known now is there for the branch stubs to see.
  uint64_t v;
  Output_section* section = nullptr;
  bool complete = value->trial_eval(symtab, layout, &v, &section);
  // Set even when it is null: a symbol shared with an earlier assignment may still carry that
  // one's section.
  symbol->set_script_section(section);
  // An incomplete value, or one that moves with a section, is left for the later phases.
  if (complete && section == nullptr) store_symbol_value(symbol, v);
}

void Script_symbol_assignment::finalize_maybe_dot(const Global_symbol_table* symtab,
                                                  const Output_layout* layout,
                                                  bool dot_available, uint64_t dot_value,
                                                  Output_section* dot_section) {
  // Only a PROVIDE may be without a symbol: either nothing needed it, or the name was already
  // assigned.
  if (symbol == nullptr) {
    vantor_assert(provide);
    return;
  }
  Output_section* section = nullptr;
  unsigned char type = 0, visibility = 0, nonvis = 0;
  // Type, visibility and the remaining st_other bits come out of the evaluation too, so "a = b"
  // can hand on b's properties as well as its value.
  uint64_t v = value->eval_maybe_dot(symtab, layout, true, dot_available, dot_value, dot_section,
                                     &section, nullptr, &type, &visibility, &nonvis, false,
                                     nullptr);
  // HIDDEN holds whatever visibility the value's own symbol had.
  if (hidden) visibility = elf::STV_HIDDEN;
  // A value in a section is kept as its offset there, so it moves with it.
  if (section != nullptr) v -= section->address();
  // For a section at 0x1000 and a value of 0x1010, 0x10 is stored here, and the section set below
  // supplies the rest.
  store_symbol_value(symbol, v);
  // In ELF's st_other the visibility fills the low two bits and the other flags sit above it:
  // hidden (2) with nonvis 1 gives (1 << 2) | 2 = 6.
  symbol->set_script_type_and_other(type, static_cast<unsigned char>((nonvis << 2) | visibility));
  symbol->set_script_section(section);
}

// May run before the layout is final, so whenever the value cannot be settled yet it returns with
// the symbol unchanged and leaves the work to finalize_maybe_dot().
void Script_symbol_assignment::set_if_absolute(const Global_symbol_table* symtab,
                                               const Output_layout* layout, bool dot_available,
                                               uint64_t dot_value, Output_section* dot_section) {
  if (symbol == nullptr) return;
  Output_section* section = nullptr;
  bool valid = true;
  uint64_t v = value->eval_maybe_dot(symtab, layout, false, dot_available, dot_value,
                                     dot_section, &section, nullptr, nullptr, nullptr, nullptr,
                                     false, &valid);
  // A value relative to some section other than dot's must wait, as that section may still move.
  if (!valid || (section != nullptr && section != dot_section)) return;
  // A section without an address (not loaded) gives no value yet.
  if (section != nullptr && !section->is_address_valid()) return;
  // Stored as an offset from the section, in the same form finalize_maybe_dot() uses.
  if (section != nullptr) v -= section->address();
  store_symbol_value(symbol, v);
  symbol->set_script_section(section);
}

void Script_settings::dump_script(std::ostream& out, const char* program_name) const {
  out << program_name << ": Dumping linker script\n";
  if (!entry_.empty()) out << "ENTRY(" << entry_ << ")\n";
  for (const auto& a : assignments_) {
    // These are printed by sections_.print() at their place within the clause; printing them here
    // as well would show them twice.
    if (a->in_sections) continue;
    if (a->provide)
      out << (a->hidden ? "PROVIDE_HIDDEN(" : "PROVIDE(");
    else if (a->hidden)
      out << "HIDDEN(";
    out << a->name << " = ";
    a->value->print(out);
    if (a->provide || a->hidden) out << ")";
    out << "\n";
  }
  for (const auto& a : assertions_) {
    out << "ASSERT(";
    a->expression->print(out);
    out << ", \"" << a->message << "\")\n";
  }
  sections_.print(out);
  if (!version_script_rules_.empty()) version_script_rules_.print(out);
}

// The definition, such as "foo=0x100", is parsed as a tiny script of its own. The start token
// limits the grammar to one assignment, and the expression mode governs how the text is split into
// tokens.
bool Script_settings::define_symbol(const char* definition) {
  Script_parse_context c("command line", definition, strlen(definition), MODE_EXPRESSION,
                         PARSING_DEFSYM);
  // --defsym can be met while the options are still being processed, so the position is taken only
  // when the options can be read.
  if (parameters->options_valid()) c.position = parameters->options().current_position_options();
  c.settings = this;
  // Carried through script_add_assignment() into the assignment, where it selects
  // DEFINED_BY_DEFSYM as the symbol's origin.
  c.is_defsym = true;
  bool ok = parse_script(&c) == 0;
  vantor_assert(!ok || c.inputs == nullptr);
  return ok;
}

// ---------------------------------------------------------------- files

namespace {

// Copies the whole file in pieces of at most 8192 bytes; 20000 bytes are read as 8192, 8192 and
// 3616. The parse works on this copy, so it does not depend on the file's views or lock. An empty
// file gives an empty text.
void read_file_text(File_read& file, std::string* text) {
  uint64_t size = file.filesize();
  text->clear();
  text->reserve(size);
  for (uint64_t offset = 0; offset < size;) {
    uint64_t n = size - offset < 8192 ? size - offset : 8192;
    const unsigned char* p = file.view_bytes(0, offset, n, false, false);
    text->append(reinterpret_cast<const char*>(p), n);
    offset += n;
  }
}

// Opens and reads a named script; false when it cannot be opened.
bool load_script_text(const char* name, std::string* found, std::string* text) {
  std::string path = name;
  // A relative name is looked up along the library path. Before the options are valid there is no
  // path to consult, and the name is used as given.
  if (name[0] != '/' && parameters->options_valid())
    path = Path_searcher::locate_in_dirs(name, parameters->options().library_path(), ".");
  Input_file_spec spec;
  spec.name = path;
  if (parameters->options_valid()) spec.position = parameters->options().current_position_options();
  // Overrides the format taken from the command line position, so an input format chosen for the
  // object files does not apply to the script itself.
  spec.position.format = OBJECT_FORMAT_ELF;
  Input_file input(&spec);
  Lock_holder_task task("read script");
  int index = 0;
  if (!input.open(nullptr, &task, &index)) return false;
  // Opening locks the file for the task.
  read_file_text(input.file(), text);
  // Released by the same task that opened it, while that task still exists; the text has been
  // copied by now.
  input.file().unlock_file(&task);
  *found = input.file().filename();
  return true;
}

// The files a -T script names join the command line's inputs in its place.
bool parse_file(const char* name, Argv_processor* command_line, Script_settings* settings,
                int start_token, int mode, const Script_parse_context* parent) {
  // Both strings must outlive the parse, since the context is handed pointers into them.
  std::string found, text;
  if (!load_script_text(name, &found, &text)) return false;
  Script_parse_context c(found.c_str(), text.c_str(), text.size(), mode, start_token);
  c.command_line = command_line;
  c.settings = settings;
  // An included file continues its includer's state, so the files it names land in the same list,
  // with the same options and group, as if its text stood at the INCLUDE.
  if (parent != nullptr) {
    c.include_depth = parent->include_depth + 1;
    c.position = parent->position;
    c.in_group = parent->in_group;
    c.in_sysroot = parent->in_sysroot;
    c.inputs = parent->inputs;
  } else if (command_line != nullptr) {
    c.position = command_line->options().current_position_options();
    // Borrowed from the command line: owns_inputs is not set, so the context's destructor leaves
    // the list alone.
    c.inputs = &command_line->inputs();
    // Inside --start-group or --start-lib the files join that list as they are.
    c.in_group = c.inputs->in_group() || c.inputs->in_library();
  }
  bool ok = parse_script(&c) == 0;
  if (parent != nullptr && parent->inputs == nullptr && c.owns_inputs) {
    // The includer takes the list the included file began.
    auto* p = const_cast<Script_parse_context*>(parent);
    p->inputs = c.inputs;
    p->owns_inputs = true;
    // Without this, both contexts would delete the same list.
    c.owns_inputs = false;
  }
  return ok;
}

}  // namespace

bool read_script_file(const char* name, Argv_processor* command_line, Script_settings* settings,
                      int start_token, int mode) {
  return parse_file(name, command_line, settings, start_token, mode, nullptr);
}

bool read_included_script(Script_parse_context* parent, const char* name, int start_token) {
  // A file that includes itself, directly or not, would recurse until the
  // stack ran out.
  constexpr int max_include_depth = 64;
  // A context at depth 63 may still include a file, which then runs at depth 64 and may include no
  // more.
  if (parent->include_depth >= max_include_depth) {
    script_parse_error(parent, "INCLUDE nested too deeply");
    return false;
  }
  return parse_file(name, parent->command_line, parent->settings, start_token, MODE_SCRIPT,
                    parent);
}

int load_command_line_script(const char* filename, Argv_processor* processor) {
  return read_script_file(filename, processor, &processor->script_settings(),
                          PARSING_LINKER_SCRIPT, MODE_SCRIPT);
}

int load_version_script_file(const char* filename, Argv_processor* processor) {
  return read_script_file(filename, processor, &processor->script_settings(),
                          PARSING_VERSION_SCRIPT, MODE_VERSION);
}

// The settings are passed separately, so the list can be read into an object other than the
// processor's own script settings.
bool load_dynamic_list_file(const char* filename, Argv_processor* processor,
                            Script_settings* settings) {
  return read_script_file(filename, processor, settings, PARSING_DYNAMIC_LIST,
                          MODE_DYNAMIC_LIST);
}

// ---------------------------------------------------------------- input scripts

bool process_input_script(Task_queue* queue, Global_symbol_table* symtab, Output_layout* layout,
                          Path_searcher* searcher, int dirindex, Input_object_list* objects,
                          Map_file_writer* map_writer, Group_archive_list* group,
                          const Input_item* item, Input_file* input, Task_token* next_blocker,
                          bool* used_next_blocker) {
  *used_next_blocker = false;
  std::string text;
  read_file_text(input->file(), &text);
  Script_parse_context c(input->file().filename().c_str(), text.c_str(), text.size(),
                         MODE_SCRIPT, PARSING_LINKER_SCRIPT);
  c.position = item->spec.position;
  // With a group already open around this script, its own GROUP commands open no second one and
  // their files join the outer group.
  c.in_group = group != nullptr;
  c.in_sysroot = input->is_under_system_path();
  // Only a file found by searching may be passed over for the next candidate; one named outright
  // has no alternative.
  c.may_skip = input->needs_path_search();
  c.settings = layout->script_settings();
  // Taken before the parse, so that the check below can tell a SECTIONS clause from this script
  // from one seen earlier.
  bool had_sections = c.settings->sections_command().saw_sections_clause();
  if (parse_script(&c) != 0) {
    if (c.found_incompatible) {
      Read_symbols::warn_incompatible_input(item, input);
      // The retry holds one more blocker on next_blocker; the caller's
      // unblocking of it balances that.
      Read_symbols::queue_search_retry(queue, objects, symtab, layout, searcher, dirindex,
                                       map_writer, item, group, next_blocker);
    }
    // True for an incompatible script, because the search has been queued to go on; false for any
    // other failed parse.
    return c.found_incompatible;
  }
  Incremental_input_entry* script_entry = nullptr;
  if (Incremental_input_log* log = objects->incremental_log())
    script_entry = log->record_script(input->file().filename(), item->spec.serial);
  if (c.inputs != nullptr) c.inputs->mark_named_by_script(script_entry);
  // A SECTIONS clause has to be known before input sections are placed. If output sections already
  // exist it comes too late; otherwise only the debug sections made early have to be dropped.
  if (!had_sections && c.settings->sections_command().saw_sections_clause()) {
    if (!layout->section_list().empty())
      link_error(_("%s: SECTIONS seen after other input files; try -T/--script"),
                 input->file().filename().c_str());
    else
      layout->forget_early_debug_sections();
  }
  // A script holding only assignments, for instance, names no files. No task then takes
  // next_blocker, and used_next_blocker stays false to tell the caller so.
  if (c.inputs == nullptr || c.inputs->items().empty()) return true;

  // The list lives for the link: the reading tasks point into it.
  c.owns_inputs = false;
  const std::vector<Input_item>& items = c.inputs->items();
  Task_token* this_blocker = nullptr;
  // Chains the tasks so that files are read in script order. For three files with new tokens t1
  // and t2: the first waits for nothing and releases t1, the second waits for t1 and releases t2,
  // and the third waits for t2 and releases next_blocker.
  for (size_t i = 0; i < items.size(); ++i) {
    Task_token* next;
    if (i + 1 == items.size()) {
      next = next_blocker;
    } else {
      next = new Task_token(true);
      // Counted before either task is queued, so the following file cannot find its token free
      // before this one is done.
      next->add_blocker();
    }
    // The task keeps a pointer to the item, so the list must not grow or be freed from here on.
    queue->add_priority_task(new Read_symbols(objects, symtab, layout, searcher, dirindex,
                                              map_writer, &items[i],
                                              items[i].is_file ? group : nullptr, nullptr,
                                              this_blocker, next));
    this_blocker = next;
  }
  *used_next_blocker = true;
  return true;
}

}  // namespace vantor
