// The generated parser's view of the parse: its lexer, its error report and
// the actions that only the grammar calls.
#ifndef VANTOR_SCRIPT_GRAMMAR_SUPPORT_H
#define VANTOR_SCRIPT_GRAMMAR_SUPPORT_H

#include <cstring>
#include <string>
#include <vector>

#include "script_driver.h"

// Declares how the generated parser reaches the rest of a parse. It pulls tokens through yylex,
// reports through yyerror, and its rules call the script_ actions. Nearly every function takes the
// same Script_parse_context, so what one action leaves for a later one can stay there and not in
// globals. Names come as a pointer and a length because they may be slices of the script text with
// no terminating NUL.
int yylex(YYSTYPE* value, vantor::Script_parse_context* context);
void yyerror(vantor::Script_parse_context* context, const char* message);

namespace vantor {

void script_start_sections(Script_parse_context* c);
void script_finish_sections(Script_parse_context* c);
void script_start_output_section(Script_parse_context* c, const char* name, size_t length,
                                 Script_section_header* header);
void script_finish_output_section(Script_parse_context* c, Script_section_trailer* trailer);
// Address handed from one grammar action to another: the context's pending_address has room for
// one expression and is null when a parse begins.
void script_set_pending_address(Script_parse_context* c, Expression* e);
Expression* script_take_pending_address(Script_parse_context* c);
void script_add_data(Script_parse_context* c, int token, Expression* e);
void script_add_fill(Script_parse_context* c, Expression* e);
void script_add_input_section(Script_parse_context* c, Script_input_section_spec* spec,
                              bool keep);
// Takes no context, unlike the alignment variant, so it has no way to call script_parse_error.
int script_sort_by_name(int inner);
int script_sort_by_alignment(Script_parse_context* c, int inner);
// Here length counts the bytes of name, while length_e is the expression for the region's length.
void script_add_memory_region(Script_parse_context* c, const char* name, size_t length,
                              unsigned attributes, Expression* origin, Expression* length_e);
void script_add_phdr(Script_parse_context* c, const char* name, size_t length, unsigned type,
                     Script_phdr_info* info);
void script_compound_assignment(Script_parse_context* c, const char* name, size_t length,
                                Expression* e, int op);
void script_data_segment_align(Script_parse_context* c);
void script_data_segment_relro_end(Script_parse_context* c);
void script_saw_segment_start(Script_parse_context* c);
Version_block* script_new_version_tree(Script_parse_context* c, Version_pattern_list* global,
                                       Version_pattern_list* local);
void script_register_vers_node(Script_parse_context* c, const char* tag, size_t length,
                               Version_block* tree, Version_dependency_list* dependencies);
// The list is passed in and returned, so the grammar carries it as a rule's value.
Version_dependency_list* script_add_dependency(Script_parse_context* c,
                                               Version_dependency_list* list, const char* name,
                                               size_t length);
Version_pattern_list* script_add_pattern(Script_parse_context* c, Version_pattern_list* list,
                                         const char* pattern, size_t length, bool exact);

}  // namespace vantor

#endif
