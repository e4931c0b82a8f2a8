// Script parses: the lexer's door for the generated parser, the grammar's
// actions, reading script files, --defsym and scripts met among the inputs.
#include "script_driver.h"

#include <cstdarg>
#include <cstring>
#include <forward_list>
#include <string>

#include "diagnostics.h"
#include "expression.h"
#include "parameters.h"
#include "script_grammar.hh"
#include "script_grammar_support.h"
#include "target_select.h"

namespace vantor {

// Drives the generated parser: yylex() feeds it tokens from the context's lexer, and the grammar's
// actions pass what was parsed to Script_settings, its section commands or its version rules. The
// Script_parse_context is the state they share, carrying the last token's position for messages,
// the stacks of lexer modes and languages, the list of named input files and whether the script
// may still be skipped. Mode and language changes come in push and pop pairs, and yylex() chooses
// its keywords by the mode on top of the stack. Names reach the actions as a pointer and a length,
// so they are copied wherever a terminated string is needed.
static_assert(int{OP_PLUSEQ} == int{PLUSEQ} && int{OP_OREQ} == int{OREQ} &&
                  int{OP_OROR} == int{OROR} && int{OP_RSHIFT} == int{RSHIFT},
              "the lexer's operator codes are the grammar's");
// yylex() returns the lexer's operator codes to the parser unchanged, so the two numberings must
// agree. These checks stop the build when a change to the grammar's token list shifts them.
static_assert(ABSOLUTE == 278 && OPTION == 354 && PARSING_LINKER_SCRIPT == 355 &&
                  PARSING_MEMORY_DEF == 361,
              "token codes");

namespace {

// Several spellings share a token: SORT and SORT_BY_NAME, l, len and LENGTH, o, org and ORIGIN.
// Lower-case "global" and "local" are needed here because a VERSION block inside a linker script
// is still looked up in this table; see yylex(). Entries are in byte order, upper case before
// lower.
const Keyword_entry script_keyword_entries[] = {
    {"ABSOLUTE", ABSOLUTE},
    {"ADDR", ADDR},
    {"ALIGN", ALIGN_K},
    {"ALIGNOF", ALIGNOF},
    {"ASSERT", ASSERT_K},
    {"AS_NEEDED", AS_NEEDED},
    {"AT", AT},
    {"BIND", BIND},
    {"BLOCK", BLOCK},
    {"BYTE", BYTE},
    {"CONSTANT", CONSTANT},
    {"CONSTRUCTORS", CONSTRUCTORS},
    {"COPY", COPY},
    {"CREATE_OBJECT_SYMBOLS", CREATE_OBJECT_SYMBOLS},
    {"DATA_SEGMENT_ALIGN", DATA_SEGMENT_ALIGN},
    {"DATA_SEGMENT_END", DATA_SEGMENT_END},
    {"DATA_SEGMENT_RELRO_END", DATA_SEGMENT_RELRO_END},
    {"DEFINED", DEFINED},
    {"DSECT", DSECT},
    {"ENTRY", ENTRY},
    {"EXCLUDE_FILE", EXCLUDE_FILE},
    {"EXTERN", EXTERN},
    {"FILL", FILL},
    {"FLOAT", FLOAT},
    {"FORCE_COMMON_ALLOCATION", FORCE_COMMON_ALLOCATION},
    {"GROUP", GROUP},
    {"HIDDEN", HIDDEN},
    {"HLL", HLL},
    {"INCLUDE", INCLUDE},
    {"INFO", INFO},
    {"INHIBIT_COMMON_ALLOCATION", INHIBIT_COMMON_ALLOCATION},
    {"INPUT", INPUT},
    {"KEEP", KEEP},
    {"LENGTH", LENGTH},
    {"LOADADDR", LOADADDR},
    {"LONG", LONG},
    {"MAP", MAP},
    {"MAX", MAX_K},
    {"MEMORY", MEMORY},
    {"MIN", MIN_K},
    {"NEXT", NEXT},
    {"NOCROSSREFS", NOCROSSREFS},
    {"NOFLOAT", NOFLOAT},
    {"NOLOAD", NOLOAD},
    {"ONLY_IF_RO", ONLY_IF_RO},
    {"ONLY_IF_RW", ONLY_IF_RW},
    {"OPTION", OPTION},
    {"ORIGIN", ORIGIN},
    {"OUTPUT", OUTPUT},
    {"OUTPUT_ARCH", OUTPUT_ARCH},
    {"OUTPUT_FORMAT", OUTPUT_FORMAT},
    {"OVERLAY", OVERLAY},
    {"PHDRS", PHDRS},
    {"PROVIDE", PROVIDE},
    {"PROVIDE_HIDDEN", PROVIDE_HIDDEN},
    {"QUAD", QUAD},
    {"SEARCH_DIR", SEARCH_DIR},
    {"SECTIONS", SECTIONS},
    {"SEGMENT_START", SEGMENT_START},
    {"SHORT", SHORT},
    {"SIZEOF", SIZEOF},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS},
    {"SORT", SORT_BY_NAME},
    {"SORT_BY_ALIGNMENT", SORT_BY_ALIGNMENT},
    {"SORT_BY_INIT_PRIORITY", SORT_BY_INIT_PRIORITY},
    {"SORT_BY_NAME", SORT_BY_NAME},
    {"SPECIAL", SPECIAL},
    {"SQUAD", SQUAD},
    {"STARTUP", STARTUP},
    {"SUBALIGN", SUBALIGN},
    {"SYSLIB", SYSLIB},
    {"TARGET", TARGET_K},
    {"TRUNCATE", TRUNCATE},
    {"VERSION", VERSIONK},
    {"global", GLOBAL},
    {"l", LENGTH},
    {"len", LENGTH},
    {"local", LOCAL},
    {"o", ORIGIN},
    {"org", ORIGIN},
    {"sizeof_headers", SIZEOF_HEADERS},
};
// The same count is written out again where script_keywords is built, so a new keyword changes
// both numbers.
static_assert(sizeof script_keyword_entries / sizeof script_keyword_entries[0] == 81);

// No check guards the sizes of this table and the next; the counts passed to their Keyword_table
// objects must be kept in step by hand.
const Keyword_entry version_script_keyword_entries[] = {
    {"extern", EXTERN}, {"global", GLOBAL}, {"local", LOCAL}};
const Keyword_entry dynamic_list_keyword_entries[] = {{"extern", EXTERN}};

const Keyword_table script_keywords(script_keyword_entries, 81);
const Keyword_table version_script_keywords(version_script_keyword_entries, 3);
const Keyword_table dynamic_list_keywords(dynamic_list_keyword_entries, 1);

// printf-style parse error at the last token read.
void located_error(Script_parse_context* c, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Messages longer than the buffer are cut, not overrun. The finished text is then passed on as an
// argument, not as a format, so percent signs from the script are harmless.
void located_error(Script_parse_context* c, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  script_parse_error(c, buffer);
}

}  // namespace

// ---------------------------------------------------------------- parsing

Script_parse_context::~Script_parse_context() {
  // Still set only if the parse ended between script_set_pending_address() and
  // script_take_pending_address(); otherwise it is null and the delete does nothing.
  delete pending_address;
  // A list borrowed from the command line or an includer, or handed over to reading tasks, has the
  // flag off and survives.
  if (owns_inputs) delete inputs;
}

// Returns 0 on success, as yyparse() does. An action that only calls link_error() does not end the
// parse, so 0 does not mean that no error was reported.
int parse_script(Script_parse_context* context) { return yyparse(context); }

// The position is that of the last token read. The parser may look one token ahead, so it can lie
// just past the construct at fault.
void script_parse_error(Script_parse_context* c, const char* message) {
  link_error("%s:%d:%d: %s", c->script_name.c_str(), c->last_line, c->last_position, message);
}

// Saves the current mode for script_pop_lex_mode(). The new mode applies to tokens scanned from
// now on; one the parser has already read ahead keeps its old meaning.
void script_enter_expression_mode(Script_parse_context* c) {
  c->mode_stack.push_back(c->lexer.mode());
  c->lexer.set_mode(MODE_EXPRESSION);
}

void script_enter_version_mode(Script_parse_context* c) {
  // The mode is switched even after this error, so the matching pop still finds its entry.
  if (c->settings->version_script_rules().is_finalized())
    link_error(_("%s:%d:%d: invalid use of VERSION in input file"), c->script_name.c_str(),
               c->last_line, c->last_position);
  c->mode_stack.push_back(c->lexer.mode());
  c->lexer.set_mode(MODE_VERSION);
}

void script_pop_lex_mode(Script_parse_context* c) {
  vantor_assert(!c->mode_stack.empty());
  c->lexer.set_mode(c->mode_stack.back());
  c->mode_stack.pop_back();
}

// No name means C. An unknown language is reported and treated as C, and an entry is pushed in
// every case so that script_pop_language() stays balanced.
void script_push_language(Script_parse_context* c, const char* name, size_t length) {
  std::string n(name, length);
  int language = LANGUAGE_C;
  if (n.empty() || n == "C")
    language = LANGUAGE_C;
  else if (n == "C++")
    language = LANGUAGE_CXX;
  else if (n == "Java")
    language = LANGUAGE_JAVA;
  else
    located_error(c, "unrecognized version script language '%s'", n.c_str());
  c->language_stack.push_back(language);
}

void script_pop_language(Script_parse_context* c) {
  vantor_assert(!c->language_stack.empty());
  c->language_stack.pop_back();
}

// ---------------------------------------------------------------- actions

void script_add_assignment(Script_parse_context* c, const char* name, size_t length,
                           Expression* value, bool provide, bool hidden) {
  // The definition goes into the link's settings and is not taken back, so from here on a format
  // mismatch can no longer pass the script over.
  c->may_skip = false;
  c->settings->add_symbol_assignment(name, length, value, provide, hidden, c->is_defsym);
}

// Rewrites "x += 4" as "x = x + 4"; `op` is the operator without its equals sign. It works for dot
// too: ". += 8" becomes an assignment to dot of dot plus 8.
void script_compound_assignment(Script_parse_context* c, const char* name, size_t length,
                                Expression* e, int op) {
  // Built directly and not through script_symbol_expression(), so reading the old value does not
  // record the name as a reference.
  Expression* symbol = make_symbol_expression(name, length);
  Expression* value = nullptr;
  switch (op) {
    case '+': value = make_binary_add(symbol, e); break;
    case '-': value = make_binary_sub(symbol, e); break;
    case '*': value = make_binary_mult(symbol, e); break;
    case '/': value = make_binary_div(symbol, e); break;
    case LSHIFT: value = make_binary_lshift(symbol, e); break;
    case RSHIFT: value = make_binary_rshift(symbol, e); break;
    case '&': value = make_binary_bitwise_and(symbol, e); break;
    // Every remaining operator code is taken as bitwise or.
    default: value = make_binary_bitwise_or(symbol, e); break;
  }
  script_add_assignment(c, name, length, value, false, false);
}

void script_add_assertion(Script_parse_context* c, Expression* e, const char* message,
                          size_t length) {
  c->may_skip = false;
  c->settings->add_assertion(e, message, length);
}

// Besides building the tree, records the name as one the scripts refer to, which
// refers_to_symbol() reports until an assignment defines it. Dot is a location, not a symbol, and
// is left out.
Expression* script_symbol_expression(Script_parse_context* c, const char* name, size_t length) {
  if (!(length == 1 && name[0] == '.')) c->settings->add_referenced_symbol(name, length);
  return make_symbol_expression(name, length);
}

// Leaves the same mark as a use in an expression, without building one.
void script_add_extern(Script_parse_context* c, const char* name, size_t length) {
  c->settings->add_referenced_symbol(name, length);
}

namespace {

// The list is made at the first file, so a null `inputs` after the parse means the script named
// none. A list made here belongs to the context until someone takes it over and clears
// owns_inputs.
Input_list* context_inputs(Script_parse_context* c) {
  if (c->inputs == nullptr) {
    c->inputs = new Input_list;
    c->owns_inputs = true;
  }
  return c->inputs;
}

// Keeps the trailing slash: "lib/x.so" gives "lib/", "/x.so" gives "/", and a name without a slash
// gives ".".
std::string directory_of(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : name.substr(0, slash + 1);
}

}  // namespace

void script_add_file(Script_parse_context* c, const char* name, size_t length) {
  Input_file_spec spec;
  spec.name.assign(name, length);
  // An empty name is allowed here: index 0 of an empty std::string reads as a null character,
  // which leads to the relative branch.
  if (spec.name[0] == '/') {
    // A script inside the sysroot means paths as seen from there: with sysroot "/sr", "/lib/a.so"
    // becomes "/sr/lib/a.so". A script outside it has its absolute names used unchanged.
    if (c->in_sysroot) {
      const char* sysroot = parameters->options().sysroot();
      vantor_assert(sysroot != nullptr && sysroot[0] != '\0');
      spec.name = sysroot + spec.name;
    }
  } else {
    // A relative name may also be found next to the script that mentions it.
    spec.extra_search_path = directory_of(c->script_name);
  }
  // A copy, so later AS_NEEDED or TARGET commands do not affect files already listed.
  spec.position = c->position;
  context_inputs(c)->add_file(std::move(spec));
}

// The name arrives without its dash: "lfoo" is recorded as the library "foo".
void script_add_library(Script_parse_context* c, const char* name, size_t length) {
  if (length == 0 || name[0] != 'l')
    located_error(c, "library name must be prefixed with -l");
  Input_file_spec spec;
  // The guard matters for an empty name, where length - 1 would wrap around to a huge size.
  if (length > 0) spec.name.assign(name + 1, length - 1);
  spec.kind = INPUT_LIBRARY;
  spec.position = c->position;
  context_inputs(c)->add_file(std::move(spec));
}

// Inside a group that is already open, GROUP adds its files to that one. The end action makes the
// same test, and no action changes in_group in between, so the two always match.
void script_start_group(Script_parse_context* c) {
  if (!c->in_group) context_inputs(c)->open_group();
}

void script_end_group(Script_parse_context* c) {
  if (!c->in_group) context_inputs(c)->finish_group();
}

// Applies to files added after the call.
void script_set_as_needed(Script_parse_context* c, bool on) { c->position.as_needed = on; }

// Handles one option word as if it stood on the command line. Only contexts with a command line
// can do so; for a script met among the inputs the command is ignored with a warning.
void script_parse_option(Script_parse_context* c, const char* text, size_t length) {
  c->may_skip = false;
  if (c->command_line == nullptr) {
    link_warning(_("%s:%d:%d: ignoring command OPTION; OPTION is only valid for scripts "
                   "specified via -T/--script"),
                 c->script_name.c_str(), c->last_line, c->last_position);
    return;
  }
  std::string word(text, length);
  if (word.empty() || word[0] != '-') {
    located_error(c, "OPTION requires an option, not '%s'", word.c_str());
    return;
  }
  // The options keep pointers into their words (ENTRY's --entry=NAME among
  // them) for the whole link.  Only -T scripts get here, on the main thread.
  static std::forward_list<std::string> kept_words;
  // A forward_list never moves its elements, so the pointer taken from this word stays good when
  // others are added.
  kept_words.push_front(std::move(word));
  // The word stands alone in its argument vector, so an option's value has to be part of it, as in
  // "--entry=main".
  const char* argv[] = {kept_words.front().c_str(), nullptr};
  bool no_more = false;
  c->command_line->process_one_option(1, argv, 0, &no_more);
}

// Goes through the option path, and so has the same limits as OPTION: it takes effect only where a
// command line is present.
void script_set_entry(Script_parse_context* c, const char* name, size_t length) {
  std::string option = "--entry=" + std::string(name, length);
  script_parse_option(c, option.data(), option.size());
}

void script_set_common_allocation(Script_parse_context* c, bool define) {
  const char* option = define ? "--define-common" : "--no-define-common";
  script_parse_option(c, option, strlen(option));
}

// False only when the script may still be skipped and the named format is unknown or not the
// link's target. process_input_script() then sees found_incompatible and continues the library
// search, but looks at the flag only after a failed parse, so the grammar has to stop on false.
bool script_check_output_format(Script_parse_context* c, const char* name, size_t length) {
  std::string format(name, length);
  Target* target = find_target_by_format_name(format.c_str());
  if ((target != nullptr && parameters->target_matches(target)) || !c->may_skip) return true;
  c->found_incompatible = true;
  return false;
}

// Sets the format for files the script names from here on; those already listed keep theirs.
void script_set_target(Script_parse_context* c, const char* name, size_t length) {
  std::string format(name, length);
  c->position.format = parse_object_format(format.c_str());
}

void script_add_search_dir(Script_parse_context* c, const char* name, size_t length) {
  // Checked here, ahead of the same check in script_parse_option(), so that the warning names
  // SEARCH_DIR.
  if (c->command_line == nullptr) {
    link_warning(_("%s:%d:%d: ignoring SEARCH_DIR; SEARCH_DIR is only valid for scripts "
                   "specified via -T/--script"),
                 c->script_name.c_str(), c->last_line, c->last_position);
    return;
  }
  // With --nostdlib, directories named by scripts are dropped without a message.
  if (c->command_line->options().nostdlib()) return;
  // Joined into one word, since script_parse_option() accepts no separate argument: "/opt/lib"
  // becomes "-L/opt/lib".
  std::string option = "-L" + std::string(name, length);
  script_parse_option(c, option.data(), option.size());
}

void script_include(Script_parse_context* c, int start_token, const char* name, size_t length) {
  // The token's text has no terminator of its own, and the file functions expect a C string.
  std::string file(name, length);
  read_included_script(c, file.c_str(), start_token);
}

void script_start_sections(Script_parse_context* c) {
  c->may_skip = false;
  c->settings->sections_command().start_sections();
}

void script_finish_sections(Script_parse_context* c) {
  c->settings->sections_command().finish_sections();
}

// Unlike the trailer, input section and program header records, which their actions delete, the
// header is only reset here because the parser still holds it.
void script_start_output_section(Script_parse_context* c, const char* name, size_t length,
                                 Script_section_header* header) {
  // The section now owns the trees; the emptied record stays with the parser.
  c->settings->sections_command().start_output_section(name, length, *header);
  *header = Script_section_header();
}

void script_finish_output_section(Script_parse_context* c, Script_section_trailer* trailer) {
  c->settings->sections_command().finish_output_section(*trailer);
  delete trailer;
}

// Parks one expression between two grammar actions. It must be taken before another is set, as the
// slot holds a single tree and does not free the one it replaces.
void script_set_pending_address(Script_parse_context* c, Expression* e) {
  c->pending_address = e;
}

Expression* script_take_pending_address(Script_parse_context* c) {
  Expression* e = c->pending_address;
  // Clearing the slot passes ownership to the caller; otherwise the context's destructor would
  // delete a tree that is in use.
  c->pending_address = nullptr;
  return e;
}

void script_add_data(Script_parse_context* c, int token, Expression* e) {
  // QUAD and SQUAD are 8 bytes, LONG 4, SHORT 2, and any other token, such as BYTE, 1. QUAD and
  // SQUAD differ only in the flag passed below, which is false for QUAD alone.
  int size = token == QUAD || token == SQUAD ? 8 : token == LONG ? 4 : token == SHORT ? 2 : 1;
  c->settings->sections_command().add_data(size, token != QUAD, e);
}

void script_add_fill(Script_parse_context* c, Expression* e) {
  c->settings->sections_command().add_fill(e);
}

// The record comes from the grammar without its KEEP state, which is known only at this point; it
// is freed once the section commands have read it.
void script_add_input_section(Script_parse_context* c, Script_input_section_spec* spec,
                              bool keep) {
  spec->keep = keep;
  c->settings->sections_command().add_input_section(*spec);
  delete spec;
}

// Combines nested sort commands into one code: 0 unsorted, 1 by name, 2 by alignment, 3 by name
// then alignment, 4 by alignment then name. The outer command becomes the first key, so
// SORT_BY_NAME around SORT_BY_ALIGNMENT turns 2 into 3. Sorting by name what already has name as
// its first key changes nothing, and codes not listed pass through.
int script_sort_by_name(int inner) {
  switch (inner) {
    case 0: return 1;
    case 2:
    case 4: return 3;
    default: return inner;
  }
}

// The mirror image of script_sort_by_name(): alignment becomes the first key, so 1 and 3 both turn
// into 4, while 2 and 4 stay.
int script_sort_by_alignment(Script_parse_context*, int inner) {
  switch (inner) {
    case 0: return 2;
    case 1:
    case 3: return 4;
    default: return inner;
  }
}

// The region must have been declared earlier in the scripts, since it is looked up at once. After
// either error the output section is left without this region and the parse goes on.
void script_memory_region_use(Script_parse_context* c, const char* name, size_t length,
                              bool for_load) {
  Sections_command& sections = c->settings->sections_command();
  if (!sections.saw_sections_clause()) {
    link_error(_("%s:%d:%d: MEMORY region '%.*s' referred to outside of SECTIONS clause"),
               c->script_name.c_str(), c->last_line, c->last_position,
               static_cast<int>(length), name);
    return;
  }
  if (sections.find_memory_region(name, length) == nullptr) {
    link_error(_("%s:%d:%d: MEMORY region '%.*s' not declared"), c->script_name.c_str(),
               c->last_line, c->last_position, static_cast<int>(length), name);
    return;
  }
  sections.set_memory_region(std::string(name, length), for_load);
}

void script_add_memory_region(Script_parse_context* c, const char* name, size_t length,
                              unsigned attributes, Expression* origin, Expression* length_e) {
  c->settings->sections_command().add_memory_region(name, length, attributes, origin,
                                                    length_e);
}

Expression* script_memory_origin_or_length(Script_parse_context* c, const char* name,
                                           size_t length, bool origin) {
  const Script_memory_region* r =
      c->settings->sections_command().find_memory_region(name, length);
  // Reported once here; the constant 0 then gives the surrounding expression a valid operand, so
  // parsing can continue.
  if (r == nullptr) {
    std::string n(name, length);
    if (origin)
      link_error(_("undefined memory region '%s' referenced in ORIGIN expression"), n.c_str());
    else
      link_error(_("undefined memory region '%s' referenced in LENGTH expression"), n.c_str());
    return make_integer_expression(0);
  }
  // The region keeps its own tree; the use refers to it.
  return make_expression_reference(origin ? r->origin : r->length);
}

// Turns letters into a bit set: x is 1, w is 6 because it includes the read bit 4, a is 8, and i
// or l is 16. "rx" gives 4 | 1 = 5. Inversion flips all five bits, so "!rx" gives 5 ^ 31 = 26. An
// unknown letter is reported and adds no bit.
unsigned script_memory_attributes(Script_parse_context* c, const char* text, size_t length,
                                  bool invert) {
  unsigned bits = 0;
  for (size_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case 'R': case 'r': bits |= 4; break;
      case 'W': case 'w': bits |= 6; break;
      case 'X': case 'x': bits |= 1; break;
      case 'A': case 'a': bits |= 8; break;
      case 'I': case 'i': case 'L': case 'l': bits |= 16; break;
      default: script_parse_error(c, "unknown MEMORY attribute"); break;
    }
  }
  return invert ? bits ^ 31 : bits;
}

unsigned script_phdr_type(Script_parse_context* c, const char* name, size_t length) {
  struct Phdr_type {
    const char* name;
    unsigned type;
  };
  static const Phdr_type types[] = {
      {"PT_NULL", 0},    {"PT_LOAD", 1},  {"PT_DYNAMIC", 2},
      {"PT_INTERP", 3},  {"PT_NOTE", 4},  {"PT_SHLIB", 5},
      {"PT_PHDR", 6},    {"PT_TLS", 7},   {"PT_ZOV_EH_FRAME", 0x6474e550},
      {"PT_ZOV_STACK", 0x6474e551},       {"PT_ZOV_RELRO", 0x6474e552}};
  // The lengths are compared first because `name` is not terminated; memcmp() then stays within
  // both strings.
  for (const Phdr_type& t : types)
    if (strlen(t.name) == length && memcmp(t.name, name, length) == 0) return t.type;
  script_parse_error(c, "unknown PHDR type (try integer)");
  // The same value as PT_NULL, so the error reported above is the only sign that the name was
  // unknown.
  return 0;
}

// Takes over `info` and frees it after the call.
void script_add_phdr(Script_parse_context* c, const char* name, size_t length, unsigned type,
                     Script_phdr_info* info) {
  c->may_skip = false;
  c->settings->sections_command().add_phdr(name, length, type, *info);
  delete info;
}

// Shared by the two commands below, which do nothing when it returns false. It tests whether a
// SECTIONS clause has been seen, not whether one is still open.
bool script_data_segment_command(Script_parse_context* c) {
  if (c->settings->sections_command().saw_sections_clause()) return true;
  link_error(_("%s:%d:%d: DATA_SEGMENT_ALIGN not in SECTIONS clause"), c->script_name.c_str(),
             c->last_line, c->last_position);
  return false;
}

void script_data_segment_align(Script_parse_context* c) {
  if (script_data_segment_command(c)) c->settings->sections_command().data_segment_align();
}

void script_data_segment_relro_end(Script_parse_context* c) {
  if (script_data_segment_command(c)) c->settings->sections_command().data_segment_relro_end();
}

void script_saw_segment_start(Script_parse_context* c) {
  c->settings->sections_command().set_saw_segment_start();
}

Version_block* script_new_version_tree(Script_parse_context* c, Version_pattern_list* global,
                                       Version_pattern_list* local) {
  return c->settings->version_script_rules().new_version_tree(global, local);
}

void script_register_vers_node(Script_parse_context* c, const char* tag, size_t length,
                               Version_block* tree, Version_dependency_list* dependencies) {
  c->settings->version_script_rules().register_version(tag, length, tree, dependencies);
}

Version_dependency_list* script_add_dependency(Script_parse_context* c,
                                               Version_dependency_list* list, const char* name,
                                               size_t length) {
  return c->settings->version_script_rules().add_dependency(list, name, length);
}

// The pattern takes the language on top of the stack, so script_push_language() must have run
// before any pattern is added, including those outside an extern block.
Version_pattern_list* script_add_pattern(Script_parse_context* c, Version_pattern_list* list,
                                         const char* pattern, size_t length, bool exact) {
  return c->settings->version_script_rules().add_pattern(list, pattern, length, exact,
                                                         c->language_stack.back());
}

}  // namespace vantor

// ---------------------------------------------------------------- lexer door

int yylex(YYSTYPE* value, vantor::Script_parse_context* c) {
  using namespace vantor;
  const Script_token& token = c->lexer.next_token();
  // Recorded before the token is examined, so the errors raised below point at this token and not
  // at the one before.
  c->last_line = token.line;
  c->last_position = token.position;
  switch (token.kind) {
    case Script_token::KIND_BAD:
      script_parse_error(c, "invalid character");
      // The parser reads 0 as the end of input, so a bad token ends the parse after its message.
      return 0;
    case Script_token::KIND_END:
      return 0;
    case Script_token::KIND_NAME: {
      const Keyword_table* table = nullptr;
      // The top of the stack is the mode saved by the last push, not the lexer's current one.
      // Inside an expression or a VERSION block of a linker script it is therefore still
      // MODE_SCRIPT, which is how ADDR or SIZEOF are recognized within expressions. The stack must
      // hold an entry before the first push as well. In a --defsym parse no table applies, and
      // names stay plain strings.
      switch (c->mode_stack.back()) {
        case MODE_SCRIPT: table = &script_keywords; break;
        case MODE_VERSION: table = &version_script_keywords; break;
        case MODE_DYNAMIC_LIST: table = &dynamic_list_keywords; break;
        default: break;
      }
      if (table != nullptr) {
        int keyword = table->find(token.text, token.length);
        // 0 means the name is no keyword; no token has that code, since it marks the end of input.
        if (keyword != 0) return keyword;
      }
      // The parser gets a pointer to the token's text, not a copy, which is why the actions also
      // take a length.
      value->string.value = token.text;
      value->string.length = token.length;
      return STRING;
    }
    // Quoted text skips the keyword lookup, so a file or section named like a keyword can be
    // written in quotes.
    case Script_token::KIND_QUOTED:
      value->string.value = token.text;
      value->string.length = token.length;
      return QUOTED_STRING;
    case Script_token::KIND_OPERATOR:
      return token.operator_code;
    case Script_token::KIND_NUMBER:
      if (!Script_lexer::integer_value(token, &value->integer)) {
        // Copied only to give the message a terminated string.
        std::string digits(token.text, token.length);
        located_error(c, "invalid number '%s'", digits.c_str());
        return 0;
      }
      return INTEGER;
  }
  vantor_unreachable();
}

// Called by the generated parser for syntax errors, which are thus reported with the same position
// format as the actions' own.
void yyerror(vantor::Script_parse_context* c, const char* message) {
  vantor::script_parse_error(c, message);
}
