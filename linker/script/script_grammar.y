/* The script grammar: linker scripts, version scripts, --defsym texts,
   dynamic lists and the bodies that INCLUDE brings in.  The first token,
   which the lexer makes up, says which of them is parsed.  */

%code requires {
#include <cstdint>
#include "expression.h"
#include "script_sections.h"
#include "version_script.h"
namespace vantor { struct Script_parse_context; }
}

%code {
#include "script_driver.h"
#include "script_grammar_support.h"
using namespace vantor;
// A tree deeper than this would overflow the stack when it is evaluated,
// printed or destroyed; the parse stops (the tree is left undestroyed).
#define CHECK_DEPTH(e)                                            \
  do {                                                            \
    if ((e)->depth() > Expression::max_depth) {                   \
      script_parse_error(context, "expression nested too deeply"); \
      YYABORT;                                                    \
    }                                                             \
  } while (0)
}

%define api.pure full
%define parse.error verbose
%parse-param { vantor::Script_parse_context* context }
%lex-param { vantor::Script_parse_context* context }

%union {
  struct { const char* value; size_t length; } string;
  uint64_t integer;
  vantor::Expression* expr;
  std::vector<std::string>* string_list;
  vantor::Script_section_header* header;
  vantor::Script_section_trailer* trailer;
  vantor::Script_input_section_spec* input_spec;
  vantor::Script_section_pattern* pattern;
  vantor::Script_phdr_info* phdr_info;
  vantor::Version_block* version_tree;
  vantor::Version_pattern_list* version_list;
  vantor::Version_dependency_list* dependencies;
  int code;
}

%token END 0 "$end"

%right PLUSEQ MINUSEQ MULTEQ DIVEQ '=' LSHIFTEQ RSHIFTEQ ANDEQ OREQ
%right '?' ':'
%left OROR
%left ANDAND
%left '|'
%left '^'
%left '&'
%left EQ NE
%left '<' '>' LE GE
%left LSHIFT RSHIFT
%left '+' '-'
%left '*' '/' '%'
%right UNARY

%token <string> STRING
%token <string> QUOTED_STRING
%token <integer> INTEGER

%token ABSOLUTE ADDR ALIGN_K ALIGNOF ASSERT_K AS_NEEDED AT BIND BLOCK BYTE CONSTANT
%token CONSTRUCTORS COPY CREATE_OBJECT_SYMBOLS DATA_SEGMENT_ALIGN DATA_SEGMENT_END
%token DATA_SEGMENT_RELRO_END DEFINED DSECT ENTRY EXCLUDE_FILE EXTERN FILL FLOAT
%token FORCE_COMMON_ALLOCATION GLOBAL GROUP HIDDEN HLL INCLUDE INHIBIT_COMMON_ALLOCATION
%token INFO INPUT KEEP LEN LENGTH LOADADDR LOCAL LONG MAP MAX_K MEMORY MIN_K NEXT
%token NOCROSSREFS NOFLOAT NOLOAD ONLY_IF_RO ONLY_IF_RW ORG ORIGIN OUTPUT OUTPUT_ARCH
%token OUTPUT_FORMAT OVERLAY PHDRS PROVIDE PROVIDE_HIDDEN QUAD SEARCH_DIR SECTIONS
%token SEGMENT_START SHORT SIZEOF SIZEOF_HEADERS SORT_BY_ALIGNMENT SORT_BY_INIT_PRIORITY
%token SORT_BY_NAME SPECIAL SQUAD STARTUP SUBALIGN SYSLIB TARGET_K TRUNCATE VERSIONK OPTION

%token PARSING_LINKER_SCRIPT PARSING_VERSION_SCRIPT PARSING_DEFSYM PARSING_DYNAMIC_LIST
%token PARSING_SECTIONS_BLOCK PARSING_SECTION_COMMANDS PARSING_MEMORY_DEF

%type <string> string wildcard_name
%type <expr> parse_exp exp opt_at opt_align opt_subalign opt_fill
%type <header> section_header
%type <trailer> section_trailer
%type <string_list> opt_phdr exclude_names
%type <code> opt_address_and_section_type section_type opt_constraint data_length
%type <code> memory_attr phdr_type
%type <input_spec> input_section_no_keep
%type <pattern> wildcard_file wildcard_section
%type <input_spec> wildcard_sections
%type <phdr_info> phdr_info
%type <version_tree> vers_tag
%type <version_list> vers_defns
%type <dependencies> verdep

/* Values a failed parse drops; the settings own the rest.  */
%destructor { delete $$; } <expr> <string_list> <input_spec> <pattern>
%destructor {
  delete $$->address;
  delete $$->load_address;
  delete $$->align;
  delete $$->subalign;
  delete $$;
} <header>
%destructor {
  delete $$->fill;
  delete $$->phdrs;
  delete $$;
} <trailer>
%destructor {
  delete $$->load_address;
  delete $$;
} <phdr_info>

%%

top:
    PARSING_LINKER_SCRIPT linker_script
  | PARSING_VERSION_SCRIPT version_script
  | PARSING_DEFSYM defsym_expr
  | PARSING_DYNAMIC_LIST dynamic_list_expr
  | PARSING_SECTIONS_BLOCK sections_block
  | PARSING_SECTION_COMMANDS section_cmds
  | PARSING_MEMORY_DEF memory_defs
  ;

linker_script:
    %empty
  | linker_script file_cmd
  ;

file_cmd:
    EXTERN '(' extern_name_list ')'
  | FORCE_COMMON_ALLOCATION { script_set_common_allocation(context, true); }
  | INHIBIT_COMMON_ALLOCATION { script_set_common_allocation(context, false); }
  | GROUP { script_start_group(context); } '(' input_list ')' { script_end_group(context); }
  | INPUT '(' input_list ')'
  | MEMORY '{' memory_defs '}'
  | OPTION '(' string ')' { script_parse_option(context, $3.value, $3.length); }
  | OUTPUT_FORMAT '(' string ')'
      { if (!script_check_output_format(context, $3.value, $3.length)) YYABORT; }
  | OUTPUT_FORMAT '(' string ',' string ',' string ')'
      { if (!script_check_output_format(context, $3.value, $3.length)) YYABORT; }
  | PHDRS '{' phdrs_defs '}'
  | SEARCH_DIR '(' string ')' { script_add_search_dir(context, $3.value, $3.length); }
  | SECTIONS '{' { script_start_sections(context); } sections_block '}'
      { script_finish_sections(context); }
  | TARGET_K '(' string ')' { script_set_target(context, $3.value, $3.length); }
  | VERSIONK '{' { script_enter_version_mode(context); } version_script '}'
      { script_pop_lex_mode(context); }
  | ENTRY '(' string ')' { script_set_entry(context, $3.value, $3.length); }
  | assignment end
  | ASSERT_K '(' parse_exp ',' string ')'
      { script_add_assertion(context, $3, $5.value, $5.length); }
  | INCLUDE string
      { script_include(context, PARSING_LINKER_SCRIPT, $2.value, $2.length); }
  | ignore_cmd
  | ';'
  ;

ignore_cmd:
    OUTPUT_ARCH '(' string ')'
  ;

extern_name_list:
    { script_enter_expression_mode(context); } extern_name_list_body
      { script_pop_lex_mode(context); }
  ;

extern_name_list_body:
    string { script_add_extern(context, $1.value, $1.length); }
  | extern_name_list_body string { script_add_extern(context, $2.value, $2.length); }
  | extern_name_list_body ',' string { script_add_extern(context, $3.value, $3.length); }
  ;

input_list:
    input_list_element
  | input_list opt_comma input_list_element
  ;

input_list_element:
    string { script_add_file(context, $1.value, $1.length); }
  | '-' STRING { script_add_library(context, $2.value, $2.length); }
  | AS_NEEDED { script_set_as_needed(context, true); } '(' input_list ')'
      { script_set_as_needed(context, false); }
  ;

sections_block:
    %empty
  | sections_block section_block_cmd
  ;

section_block_cmd:
    ENTRY '(' string ')' { script_set_entry(context, $3.value, $3.length); }
  | assignment end
  | ASSERT_K '(' parse_exp ',' string ')'
      { script_add_assertion(context, $3, $5.value, $5.length); }
  | INCLUDE string
      { script_include(context, PARSING_SECTIONS_BLOCK, $2.value, $2.length); }
  | string section_header
      { script_start_output_section(context, $1.value, $1.length, $2); }
    '{' section_cmds '}' section_trailer
      {
        script_finish_output_section(context, $7);
        delete $2;
      }
  ;

section_header:
    { script_enter_expression_mode(context); }
    opt_address_and_section_type opt_at opt_align opt_subalign
    { script_pop_lex_mode(context); }
    opt_constraint
      {
        $$ = new Script_section_header;
        $$->address = script_take_pending_address(context);
        $$->section_type = $2;
        $$->load_address = $3;
        $$->align = $4;
        $$->subalign = $5;
        $$->constraint = $7;
      }
  ;

opt_address_and_section_type:
    ':' { $$ = 0; }
  | '(' ')' ':' { $$ = 0; }
  | exp ':' { CHECK_DEPTH($1); script_set_pending_address(context, $1); $$ = 0; }
  | exp '(' ')' ':' { CHECK_DEPTH($1); script_set_pending_address(context, $1); $$ = 0; }
  | '(' section_type ')' ':' { $$ = $2; }
  | exp '(' section_type ')' ':' {
      CHECK_DEPTH($1);
      script_set_pending_address(context, $1);
      $$ = $3;
    }
  ;

section_type:
    NOLOAD { $$ = 1; }
  | DSECT { script_parse_error(context, "DSECT section type is unsupported"); $$ = 2; }
  | COPY { script_parse_error(context, "COPY section type is unsupported"); $$ = 3; }
  | INFO { script_parse_error(context, "INFO section type is unsupported"); $$ = 4; }
  | OVERLAY { script_parse_error(context, "OVERLAY section type is unsupported"); $$ = 5; }
  ;

opt_at:
    %empty { $$ = nullptr; }
  | AT '(' exp ')' { CHECK_DEPTH($3); $$ = $3; }
  ;

opt_align:
    %empty { $$ = nullptr; }
  | ALIGN_K '(' exp ')' { CHECK_DEPTH($3); $$ = $3; }
  ;

opt_subalign:
    %empty { $$ = nullptr; }
  | SUBALIGN '(' exp ')' { CHECK_DEPTH($3); $$ = $3; }
  ;

opt_constraint:
    %empty { $$ = 0; }
  | ONLY_IF_RO { $$ = 1; }
  | ONLY_IF_RW { $$ = 2; }
  | SPECIAL { $$ = 3; }
  ;

section_trailer:
    opt_memspec opt_at_memspec opt_phdr opt_fill opt_comma
      {
        $$ = new Script_section_trailer;
        $$->phdrs = $3;
        $$->fill = $4;
      }
  ;

opt_memspec:
    %empty
  | '>' string { script_memory_region_use(context, $2.value, $2.length, false); }
  ;

opt_at_memspec:
    %empty
  | AT '>' string { script_memory_region_use(context, $3.value, $3.length, true); }
  ;

opt_phdr:
    %empty { $$ = nullptr; }
  | opt_phdr ':' string
      {
        $$ = $1 != nullptr ? $1 : new std::vector<std::string>;
        $$->emplace_back($3.value, $3.length);
      }
  ;

opt_fill:
    %empty { $$ = nullptr; }
  | '=' parse_exp { $$ = $2; }
  ;

section_cmds:
    %empty
  | section_cmds section_cmd
  ;

section_cmd:
    assignment end
  | input_section_spec
  | data_length '(' parse_exp ')' { script_add_data(context, $1, $3); }
  | ASSERT_K '(' parse_exp ',' string ')'
      { script_add_assertion(context, $3, $5.value, $5.length); }
  | FILL '(' parse_exp ')' { script_add_fill(context, $3); }
  | CONSTRUCTORS
  | SORT_BY_NAME '(' CONSTRUCTORS ')'
  | INCLUDE string
      { script_include(context, PARSING_SECTION_COMMANDS, $2.value, $2.length); }
  | ';'
  ;

data_length:
    QUAD { $$ = QUAD; }
  | SQUAD { $$ = SQUAD; }
  | LONG { $$ = LONG; }
  | SHORT { $$ = SHORT; }
  | BYTE { $$ = BYTE; }
  ;

input_section_spec:
    input_section_no_keep { script_add_input_section(context, $1, false); }
  | KEEP '(' input_section_no_keep ')' { script_add_input_section(context, $3, true); }
  ;

input_section_no_keep:
    string
      {
        $$ = new Script_input_section_spec;
        $$->file.name.assign($1.value, $1.length);
      }
  | wildcard_file '(' wildcard_sections ')'
      {
        $$ = $3;
        $$->file = *$1;
        delete $1;
      }
  ;

wildcard_file:
    wildcard_name { $$ = new Script_section_pattern{std::string($1.value, $1.length), 0}; }
  | SORT_BY_NAME '(' wildcard_name ')'
      { $$ = new Script_section_pattern{std::string($3.value, $3.length), 1}; }
  ;

wildcard_sections:
    wildcard_section
      {
        $$ = new Script_input_section_spec;
        $$->sections.push_back(*$1);
        delete $1;
      }
  | wildcard_sections opt_comma wildcard_section
      {
        $$ = $1;
        $$->sections.push_back(*$3);
        delete $3;
      }
  | wildcard_sections opt_comma EXCLUDE_FILE '(' exclude_names ')'
      {
        $$ = $1;
        $$->exclude.insert($$->exclude.end(), $5->begin(), $5->end());
        delete $5;
      }
  | EXCLUDE_FILE '(' exclude_names ')'
      {
        $$ = new Script_input_section_spec;
        $$->exclude = std::move(*$3);
        delete $3;
      }
  ;

wildcard_section:
    wildcard_name { $$ = new Script_section_pattern{std::string($1.value, $1.length), 0}; }
  | SORT_BY_NAME '(' wildcard_section ')'
      { $$ = $3; $$->sort = script_sort_by_name($$->sort); }
  | SORT_BY_ALIGNMENT '(' wildcard_section ')'
      { $$ = $3; $$->sort = script_sort_by_alignment(context, $$->sort); }
  | SORT_BY_INIT_PRIORITY '(' wildcard_name ')'
      { $$ = new Script_section_pattern{std::string($3.value, $3.length), 5}; }
  ;

exclude_names:
    wildcard_name
      {
        $$ = new std::vector<std::string>;
        $$->emplace_back($1.value, $1.length);
      }
  | exclude_names opt_comma wildcard_name
      {
        $$ = $1;
        $$->emplace_back($3.value, $3.length);
      }
  ;

wildcard_name:
    string { $$ = $1; }
  | '*' { $$.value = "*"; $$.length = 1; }
  | '?' { $$.value = "?"; $$.length = 1; }
  ;

/* Regions separated by optional commas; stray commas are allowed.  */
memory_defs:
    %empty
  | memory_defs ','
  | memory_defs memory_def
  ;

memory_def:
    INCLUDE string { script_include(context, PARSING_MEMORY_DEF, $2.value, $2.length); }
  | string memory_attr ':' memory_origin '=' parse_exp opt_comma memory_length '=' parse_exp
      { script_add_memory_region(context, $1.value, $1.length, $2, $6, $10); }
  ;

memory_attr:
    %empty { $$ = 0; }
  | '(' string ')' { $$ = script_memory_attributes(context, $2.value, $2.length, false); }
  | '(' '!' string ')' { $$ = script_memory_attributes(context, $3.value, $3.length, true); }
  ;

memory_origin:
    ORIGIN
  | ORG
  | 'o'
  ;

memory_length:
    LENGTH
  | LEN
  | 'l'
  ;

phdrs_defs:
    %empty
  | phdrs_defs phdr_def
  ;

phdr_def:
    string phdr_type phdr_info ';'
      { script_add_phdr(context, $1.value, $1.length, $2, $3); }
  ;

phdr_type:
    string { $$ = script_phdr_type(context, $1.value, $1.length); }
  | INTEGER { $$ = static_cast<int>($1); }
  ;

phdr_info:
    %empty { $$ = new Script_phdr_info; }
  | string phdr_info
      {
        $$ = $2;
        if ($1.length == 7 && memcmp($1.value, "FILEHDR", 7) == 0)
          $$->filehdr = true;
        else
          script_parse_error(context, "PHDRS syntax error");
      }
  | PHDRS phdr_info { $$ = $2; $$->phdrs = true; }
  | string '(' INTEGER ')' phdr_info
      {
        $$ = $5;
        if ($1.length == 5 && memcmp($1.value, "FLAGS", 5) == 0) {
          $$->has_flags = true;
          $$->flags = static_cast<unsigned>($3);
        } else {
          script_parse_error(context, "PHDRS syntax error");
        }
      }
  | AT '(' parse_exp ')' phdr_info
      {
        $$ = $5;
        delete $$->load_address;
        $$->load_address = $3;
      }
  ;

assignment:
    string '=' parse_exp
      { script_add_assignment(context, $1.value, $1.length, $3, false, false); }
  | string PLUSEQ parse_exp { script_compound_assignment(context, $1.value, $1.length, $3, '+'); }
  | string MINUSEQ parse_exp { script_compound_assignment(context, $1.value, $1.length, $3, '-'); }
  | string MULTEQ parse_exp { script_compound_assignment(context, $1.value, $1.length, $3, '*'); }
  | string DIVEQ parse_exp { script_compound_assignment(context, $1.value, $1.length, $3, '/'); }
  | string LSHIFTEQ parse_exp { script_compound_assignment(context, $1.value, $1.length, $3, LSHIFT); }
  | string RSHIFTEQ parse_exp { script_compound_assignment(context, $1.value, $1.length, $3, RSHIFT); }
  | string ANDEQ parse_exp { script_compound_assignment(context, $1.value, $1.length, $3, '&'); }
  | string OREQ parse_exp { script_compound_assignment(context, $1.value, $1.length, $3, '|'); }
  | HIDDEN '(' string '=' parse_exp ')'
      { script_add_assignment(context, $3.value, $3.length, $5, false, true); }
  | PROVIDE '(' string '=' parse_exp ')'
      { script_add_assignment(context, $3.value, $3.length, $5, true, false); }
  | PROVIDE_HIDDEN '(' string '=' parse_exp ')'
      { script_add_assignment(context, $3.value, $3.length, $5, true, true); }
  ;

parse_exp:
    { script_enter_expression_mode(context); } exp
      { script_pop_lex_mode(context); $$ = $2; CHECK_DEPTH($$); }
  ;

exp:
    '(' exp ')' { $$ = $2; }
  | '-' exp %prec UNARY { $$ = make_unary_minus($2); CHECK_DEPTH($$); }
  | '!' exp %prec UNARY { $$ = make_unary_logical_not($2); CHECK_DEPTH($$); }
  | '~' exp %prec UNARY { $$ = make_unary_bitwise_not($2); CHECK_DEPTH($$); }
  | '+' exp %prec UNARY { $$ = $2; }
  | exp '*' exp { $$ = make_binary_mult($1, $3); CHECK_DEPTH($$); }
  | exp '/' exp { $$ = make_binary_div($1, $3); CHECK_DEPTH($$); }
  | exp '%' exp { $$ = make_binary_mod($1, $3); CHECK_DEPTH($$); }
  | exp '+' exp { $$ = make_binary_add($1, $3); CHECK_DEPTH($$); }
  | exp '-' exp { $$ = make_binary_sub($1, $3); CHECK_DEPTH($$); }
  | exp LSHIFT exp { $$ = make_binary_lshift($1, $3); CHECK_DEPTH($$); }
  | exp RSHIFT exp { $$ = make_binary_rshift($1, $3); CHECK_DEPTH($$); }
  | exp EQ exp { $$ = make_binary_eq($1, $3); CHECK_DEPTH($$); }
  | exp NE exp { $$ = make_binary_ne($1, $3); CHECK_DEPTH($$); }
  | exp LE exp { $$ = make_binary_le($1, $3); CHECK_DEPTH($$); }
  | exp GE exp { $$ = make_binary_ge($1, $3); CHECK_DEPTH($$); }
  | exp '<' exp { $$ = make_binary_lt($1, $3); CHECK_DEPTH($$); }
  | exp '>' exp { $$ = make_binary_gt($1, $3); CHECK_DEPTH($$); }
  | exp '&' exp { $$ = make_binary_bitwise_and($1, $3); CHECK_DEPTH($$); }
  | exp '^' exp { $$ = make_binary_bitwise_xor($1, $3); CHECK_DEPTH($$); }
  | exp '|' exp { $$ = make_binary_bitwise_or($1, $3); CHECK_DEPTH($$); }
  | exp ANDAND exp { $$ = make_binary_logical_and($1, $3); CHECK_DEPTH($$); }
  | exp OROR exp { $$ = make_binary_logical_or($1, $3); CHECK_DEPTH($$); }
  | exp '?' exp ':' exp { $$ = make_trinary_cond($1, $3, $5); CHECK_DEPTH($$); }
  | INTEGER { $$ = make_integer_expression($1); }
  | string { $$ = script_symbol_expression(context, $1.value, $1.length); }
  | MAX_K '(' exp ',' exp ')' { $$ = make_max_expression($3, $5); CHECK_DEPTH($$); }
  | MIN_K '(' exp ',' exp ')' { $$ = make_min_expression($3, $5); CHECK_DEPTH($$); }
  | DEFINED '(' string ')' { $$ = make_defined_expression($3.value, $3.length); }
  | SIZEOF_HEADERS { $$ = make_sizeof_headers_expression(); }
  | ALIGNOF '(' string ')' { $$ = make_alignof_expression($3.value, $3.length); CHECK_DEPTH($$); }
  | SIZEOF '(' string ')' { $$ = make_sizeof_expression($3.value, $3.length); }
  | ADDR '(' string ')' { $$ = make_addr_expression($3.value, $3.length); }
  | LOADADDR '(' string ')' { $$ = make_loadaddr_expression($3.value, $3.length); }
  | ORIGIN '(' string ')'
      { $$ = script_memory_origin_or_length(context, $3.value, $3.length, true); }
  | LENGTH '(' string ')'
      { $$ = script_memory_origin_or_length(context, $3.value, $3.length, false); }
  | CONSTANT '(' string ')' { $$ = make_constant_expression($3.value, $3.length); }
  | ABSOLUTE '(' exp ')' { $$ = make_absolute_expression($3); CHECK_DEPTH($$); }
  | ALIGN_K '(' exp ')'
      { $$ = make_align_expression(make_symbol_expression(".", 1), $3); CHECK_DEPTH($$); }
  | ALIGN_K '(' exp ',' exp ')' { $$ = make_align_expression($3, $5); CHECK_DEPTH($$); }
  | BLOCK '(' exp ')'
      { $$ = make_align_expression(make_symbol_expression(".", 1), $3); CHECK_DEPTH($$); }
  | DATA_SEGMENT_ALIGN '(' exp ',' exp ')'
      {
        script_data_segment_align(context);
        $$ = make_data_segment_align_expression($3, $5);
        CHECK_DEPTH($$);
      }
  | DATA_SEGMENT_RELRO_END '(' exp ',' exp ')'
      {
        script_data_segment_relro_end(context);
        $$ = make_data_segment_relro_end_expression($3, $5);
      }
  | DATA_SEGMENT_END '(' exp ')' { $$ = make_data_segment_end_expression($3); }
  | SEGMENT_START '(' string ',' exp ')'
      {
        $$ = make_segment_start_expression($3.value, $3.length, $5);
        script_saw_segment_start(context);
        CHECK_DEPTH($$);
      }
  | ASSERT_K '(' exp ',' string ')'
      { $$ = make_assert_expression($3, $5.value, $5.length); CHECK_DEPTH($$); }
  ;

defsym_expr:
    string '=' parse_exp
      { script_add_assignment(context, $1.value, $1.length, $3, false, false); }
  ;

dynamic_list_expr:
    dynamic_list_nodes
  ;

dynamic_list_nodes:
    dynamic_list_node
  | dynamic_list_nodes dynamic_list_node
  ;

dynamic_list_node:
    '{' vers_defns ';' '}' ';' { script_new_version_tree(context, $2, nullptr); }
  ;

version_script:
    vers_nodes
  ;

vers_nodes:
    vers_node
  | vers_nodes vers_node
  ;

vers_node:
    '{' vers_tag '}' ';' { script_register_vers_node(context, nullptr, 0, $2, nullptr); }
  | string '{' vers_tag '}' ';'
      { script_register_vers_node(context, $1.value, $1.length, $3, nullptr); }
  | string '{' vers_tag '}' verdep ';'
      { script_register_vers_node(context, $1.value, $1.length, $3, $5); }
  ;

verdep:
    string { $$ = script_add_dependency(context, nullptr, $1.value, $1.length); }
  | verdep string { $$ = script_add_dependency(context, $1, $2.value, $2.length); }
  ;

vers_tag:
    %empty { $$ = script_new_version_tree(context, nullptr, nullptr); }
  | vers_defns ';' { $$ = script_new_version_tree(context, $1, nullptr); }
  | GLOBAL ':' vers_defns ';' { $$ = script_new_version_tree(context, $3, nullptr); }
  | LOCAL ':' vers_defns ';' { $$ = script_new_version_tree(context, nullptr, $3); }
  | GLOBAL ':' vers_defns ';' LOCAL ':' vers_defns ';'
      { $$ = script_new_version_tree(context, $3, $7); }
  ;

vers_defns:
    STRING { $$ = script_add_pattern(context, nullptr, $1.value, $1.length, false); }
  | QUOTED_STRING { $$ = script_add_pattern(context, nullptr, $1.value, $1.length, true); }
  | vers_defns ';' STRING { $$ = script_add_pattern(context, $1, $3.value, $3.length, false); }
  | vers_defns ';' QUOTED_STRING
      { $$ = script_add_pattern(context, $1, $3.value, $3.length, true); }
  | EXTERN string '{' { script_push_language(context, $2.value, $2.length); }
    vers_defns opt_semicolon '}'
      { $$ = $5; script_pop_language(context); }
  | vers_defns ';' EXTERN string '{' { script_push_language(context, $4.value, $4.length); }
    vers_defns opt_semicolon '}'
      { $$ = Version_script_rules::merge_lists($1, $7); script_pop_language(context); }
  | EXTERN { $$ = script_add_pattern(context, nullptr, "extern", 6, true); }
  | vers_defns ';' EXTERN { $$ = script_add_pattern(context, $1, "extern", 6, true); }
  ;

string:
    STRING { $$ = $1; }
  | QUOTED_STRING { $$ = $1; }
  ;

end:
    ';'
  | ','
  ;

opt_semicolon:
    ';'
  | %empty
  ;

opt_comma:
    ','
  | %empty
  ;

%%
