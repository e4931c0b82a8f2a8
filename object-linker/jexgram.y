/* jex: the script grammar.  One grammar reads linker scripts, MRI scripts,
   version scripts, dynamic lists and --defsym texts; the first token, which
   the lexer makes from script_input_kind, says which.  Every construct takes
   effect when it is reduced, in the order of the text, through the
   operations of the statement tree and the expression builders.  */

%code requires {
#include <cstdint>
#include "jexlang.h"
struct phdr_quals {
  bool filehdr;
  bool phdrs;
  script_expr_node* at;
  script_expr_node* flags;
};
}

%code {
#include <cstdlib>
#include <cstring>
#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"

static bool in_keep;
static memory_region* region;
static int sectype;
static const char* version_lang;
// Up to 19 context phrases; pushes beyond are counted, not stored.
static const char* error_context[19];
static int error_context_depth;

static void yyerror(const char* message) { report_syntax_error(message); }

static script_expr_node* phdr_type_value(script_expr_node* e);
static void phdr_qualifier(phdr_quals* q, const char* name, script_expr_node* val);

#define YYMAXDEPTH 10000
#define YYINITDEPTH 200
}

%union {
  script_expr_node* etree;
  char* name;
  const char* cname;
  int token;
  bool flag;
  struct {
    uint32_t integer;
    char* str;
  } bigint;
  fill_pattern* fill;
  struct wildcard_spec wildcard;
  exclude_name* exclude;
  section_pattern* wildcard_list;
  section_flag_info* flag_info;
  section_flag_name* flag_name;
  name_list* nocrossref;
  phdr_name* section_phdr;
  phdr_quals phdr;
  version_node* versnode;
  version_pattern* versyms;
  version_dependency* deflist;
}

/* The terminals in their fixed order: the named ones are numbered from 258
   and expression nodes carry these numbers as operator codes.  */
%token <bigint> INT
%token <name> NAME LNAME
%token <token> PLUSEQ MINUSEQ MULTEQ DIVEQ
%token <token> LSHIFTEQ RSHIFTEQ ANDEQ OREQ
%token <token> OROR ANDAND EQ NE LE GE LSHIFT RSHIFT
%token UNARY
%token END
%token <token> ALIGN_K BLOCK BIND QUAD SQUAD LONG SHORT BYTE
%token SECTIONS PHDRS INSERT_K AFTER BEFORE
%token DATA_SEGMENT_ALIGN DATA_SEGMENT_RELRO_END DATA_SEGMENT_END
%token SORT_BY_NAME SORT_BY_ALIGNMENT SORT_NONE SORT_BY_INIT_PRIORITY
%token SIZEOF_HEADERS OUTPUT_FORMAT FORCE_COMMON_ALLOCATION OUTPUT_ARCH
%token INHIBIT_COMMON_ALLOCATION FORCE_GROUP_ALLOCATION
%token SEGMENT_START INCLUDE MEMORY REGION_ALIAS JEX_FEATURE
%token NOLOAD DSECT COPY INFO OVERLAY DEFINED TARGET_K SEARCH_DIR MAP ENTRY
%token <token> NEXT SIZEOF ALIGNOF ADDR LOADADDR MAX_K MIN_K
%token STARTUP HLL SYSLIB FLOAT NOFLOAT NOCROSSREFS NOCROSSREFS_TO
%token ORIGIN FILL LENGTH CREATE_OBJECT_SYMBOLS INPUT GROUP OUTPUT CONSTRUCTORS
%token ALIGNMOD AT SUBALIGN HIDDEN PROVIDE PROVIDE_HIDDEN AS_NEEDED
%token CHIP LIST SECT ABSOLUTE LOAD NEWLINE ENDWORD ORDER NAMEWORD ASSERT_K
%token LOG2CEIL FORMAT PUBLIC DEFSYMEND BASE ALIAS TRUNCATE REL
%token INPUT_SCRIPT INPUT_MRI_SCRIPT INPUT_DEFSYM CASE EXTERN START
%token <name> VERS_TAG VERS_IDENTIFIER
%token GLOBAL LOCAL VERSIONK INPUT_VERSION_SCRIPT
%token KEEP ONLY_IF_RO ONLY_IF_RW SPECIAL INPUT_SECTION_FLAGS
%token ALIGN_WITH_INPUT EXCLUDE_FILE CONSTANT INPUT_DYNAMIC_LIST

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

%type <etree> exp opt_exp_with_type mustbe_exp opt_at phdr_type phdr_val
%type <etree> opt_exp_without_type opt_subalign opt_align
%type <fill> fill_opt fill_exp
%type <name> memspec_opt casesymlist
%type <name> memspec_at_opt
%type <cname> wildcard_name
%type <wildcard> section_name_spec wildcard_spec
%type <token> sect_constraint opt_align_with_input
%type <token> length
%type <token> assign_op atype attributes_opt
%type <section_phdr> phdr_opt
%type <nocrossref> nocrossref_list
%type <phdr> phdr_qualifiers
%type <flag> opt_nocrossrefs
%type <exclude> exclude_name_list
%type <wildcard_list> section_NAME_list
%type <flag_info> sect_flag_list sect_flags
%type <name> filename
%type <versyms> vers_defns
%type <versnode> vers_tag
%type <deflist> verdep

%start file

%%

file:
    INPUT_SCRIPT script_file
  | INPUT_MRI_SCRIPT mri_script_file
  | INPUT_VERSION_SCRIPT version_script_file
  | INPUT_DYNAMIC_LIST dynamic_list_file
  | INPUT_DEFSYM defsym_expr
  ;

filename: NAME { $$ = $1; } ;

defsym_expr:
    { enter_defsym_state(); }
    NAME '=' exp
    {
      leave_lex_state();
      add_assignment_statement(make_defsym_node($2, $4));
    }
  ;

/* MRI scripts.  */

mri_script_file:
    {
      enter_mri_state();
      push_error_context("MRI style script");
    }
    mri_script_lines
    {
      leave_lex_state();
      mri_build_sections();
      pop_error_context();
    }
  ;

mri_script_lines:
    mri_script_lines mri_script_command NEWLINE
  | /* empty */
  ;

mri_script_command:
    CHIP exp
  | CHIP exp ',' exp
  | NAME { mri_unknown_keyword($1); }
  | LIST { mri_list_command(); }
  | ORDER ordernamelist
  | ENDWORD
  | PUBLIC NAME '=' exp { mri_add_public($2, $4); }
  | PUBLIC NAME ',' exp { mri_add_public($2, $4); }
  | PUBLIC NAME exp { mri_add_public($2, $3); }
  | FORMAT NAME { mri_set_format($2); }
  | SECT NAME ',' exp { mri_set_section_address($2, $4); }
  | SECT NAME exp { mri_set_section_address($2, $3); }
  | SECT NAME '=' exp { mri_set_section_address($2, $4); }
  | ALIGN_K NAME '=' exp { mri_set_align($2, $4); }
  | ALIGN_K NAME ',' exp { mri_set_align($2, $4); }
  | ALIGNMOD NAME '=' exp { mri_set_subalign($2, $4); }
  | ALIGNMOD NAME ',' exp { mri_set_subalign($2, $4); }
  | ABSOLUTE mri_abs_name_list
  | LOAD mri_load_name_list
  | NAMEWORD NAME { mri_set_output_name($2); }
  | ALIAS NAME ',' NAME { mri_add_alias($2, $4); }
  | ALIAS NAME ',' INT
    {
      char buf[16];
      snprintf(buf, sizeof buf, "%d", (int)$4.integer);
      mri_add_alias($2, xstrdup(buf));
    }
  | BASE exp { mri_set_base($2); }
  | TRUNCATE INT
  | CASE casesymlist
  | EXTERN mri_extern_list
  | START NAME { set_entry_symbol($2, false); }
  | /* empty */
  ;

ordernamelist:
    ordernamelist ',' NAME { mri_add_order($3); }
  | ordernamelist NAME { mri_add_order($2); }
  | /* empty */
  ;

mri_load_name_list:
    NAME { mri_load_file($1); }
  | mri_load_name_list ',' NAME { mri_load_file($3); }
  ;

mri_abs_name_list:
    NAME { mri_add_absolute($1); }
  | mri_abs_name_list ',' NAME { mri_add_absolute($3); }
  ;

casesymlist:
    /* empty */ { $$ = nullptr; }
  | NAME { $$ = $1; }
  | casesymlist ',' NAME { $$ = $3; }
  ;

/* The MRI EXTERN names are read in the MRI state itself, so the list ends
   at the line end like every other MRI command.  */
mri_extern_list:
    NAME { add_undefined_symbol($1, false); }
  | mri_extern_list NAME { add_undefined_symbol($2, false); }
  | mri_extern_list ',' NAME { add_undefined_symbol($3, false); }
  ;

extern_name_list:
    { enter_expression_state(); }
    extern_name_list_body
    { leave_lex_state(); }
  ;

extern_name_list_body:
    NAME { add_undefined_symbol($1, false); }
  | extern_name_list_body NAME { add_undefined_symbol($2, false); }
  | extern_name_list_body ',' NAME { add_undefined_symbol($3, false); }
  ;

/* Linker scripts.  */

script_file:
    { enter_script_state(); }
    ifile_list
    { leave_lex_state(); }
  ;

ifile_list:
    ifile_list ifile_p1
  | /* empty */
  ;

ifile_p1:
    memory
  | sections
  | phdrs
  | startup
  | high_level_library
  | low_level_library
  | floating_point_support
  | statement_anywhere
  | version
  | ';'
  | TARGET_K '(' NAME ')' { add_target_statement($3); }
  | SEARCH_DIR '(' filename ')' { add_search_dir($3, false); }
  | OUTPUT '(' filename ')' { lang_set_output_name($3, true); }
  | OUTPUT_FORMAT '(' NAME ')' { set_output_format($3, nullptr, nullptr, true); }
  | OUTPUT_FORMAT '(' NAME ',' NAME ',' NAME ')' { set_output_format($3, $5, $7, true); }
  | OUTPUT_ARCH '(' NAME ')' { set_output_architecture($3, false); }
  | FORCE_COMMON_ALLOCATION { cmd_conf.force_common_definition = 1; }
  | FORCE_GROUP_ALLOCATION { cmd_conf.force_group_allocation = 1; force_group_allocation = true; }
  | INHIBIT_COMMON_ALLOCATION { cmd_conf.inhibit_common_definition = 1; }
  | INPUT '(' input_list ')'
  | GROUP { open_group(); } '(' input_list ')' { close_group(); }
  | MAP '(' filename ')' { note_map_options($3); }
  | INCLUDE filename
    {
      enter_wildcard_state();
      push_script_file($2, false);
    }
    ifile_list END
    { leave_lex_state(); }
  | NOCROSSREFS '(' nocrossref_list ')' { record_nocrossrefs($3); }
  | NOCROSSREFS_TO '(' nocrossref_list ')' { record_nocrossrefs_to($3); }
  | EXTERN '(' extern_name_list ')'
  | INSERT_K AFTER NAME { add_insert_statement($3, false); }
  | INSERT_K BEFORE NAME { add_insert_statement($3, true); }
  | REGION_ALIAS '(' NAME ',' NAME ')' { add_region_alias($3, $5); }
  | JEX_FEATURE '(' NAME ')' { set_script_features($3); }
  ;

input_list:
    { enter_input_list_state(); }
    input_list1
    { leave_lex_state(); }
  ;

input_list1:
    NAME { add_input_file($1, lang_input_searched, nullptr); }
  | input_list1 ',' NAME { add_input_file($3, lang_input_searched, nullptr); }
  | input_list1 NAME { add_input_file($2, lang_input_searched, nullptr); }
  | LNAME { add_input_file($1, lang_input_library, nullptr); }
  | input_list1 ',' LNAME { add_input_file($3, lang_input_library, nullptr); }
  | input_list1 LNAME { add_input_file($2, lang_input_library, nullptr); }
  | AS_NEEDED '('
    { $<token>$ = file_flags.as_needed; file_flags.as_needed = 1; }
    input_list1 ')'
    { file_flags.as_needed = $<token>3; }
  | input_list1 ',' AS_NEEDED '('
    { $<token>$ = file_flags.as_needed; file_flags.as_needed = 1; }
    input_list1 ')'
    { file_flags.as_needed = $<token>5; }
  | input_list1 AS_NEEDED '('
    { $<token>$ = file_flags.as_needed; file_flags.as_needed = 1; }
    input_list1 ')'
    { file_flags.as_needed = $<token>4; }
  ;

sections:
    SECTIONS '{' sec_or_group_p1 '}'
  ;

sec_or_group_p1:
    sec_or_group_p1 section
  | sec_or_group_p1 statement_anywhere
  | /* empty */
  ;

statement_anywhere:
    ENTRY '(' NAME ')' { set_entry_symbol($3, false); }
  | assignment end
  | ASSERT_K { enter_expression_state(); } '(' exp ',' NAME ')'
    {
      leave_lex_state();
      add_assignment_statement(make_assert_node($4, $6));
    }
  ;

wildcard_name:
    NAME { $$ = $1; }
  | '*' { $$ = "*"; }
  | '?' { $$ = "?"; }
  ;

section_name_spec:
    wildcard_spec { $$ = $1; }
  ;

wildcard_spec:
    wildcard_name
    { $$.name = $1; $$.sorted = sort_none; $$.excluded = nullptr; $$.flags = nullptr; }
  | EXCLUDE_FILE '(' exclude_name_list ')' wildcard_name
    { $$.name = $5; $$.sorted = sort_none; $$.excluded = $3; $$.flags = nullptr; }
  | SORT_BY_NAME '(' wildcard_name ')'
    { $$.name = $3; $$.sorted = sort_by_name; $$.excluded = nullptr; $$.flags = nullptr; }
  | SORT_BY_ALIGNMENT '(' wildcard_name ')'
    { $$.name = $3; $$.sorted = sort_by_alignment; $$.excluded = nullptr; $$.flags = nullptr; }
  | SORT_NONE '(' wildcard_name ')'
    { $$.name = $3; $$.sorted = sort_never; $$.excluded = nullptr; $$.flags = nullptr; }
  | SORT_BY_NAME '(' SORT_BY_ALIGNMENT '(' wildcard_name ')' ')'
    { $$.name = $5; $$.sorted = sort_by_name_alignment; $$.excluded = nullptr; $$.flags = nullptr; }
  | SORT_BY_NAME '(' SORT_BY_NAME '(' wildcard_name ')' ')'
    { $$.name = $5; $$.sorted = sort_by_name; $$.excluded = nullptr; $$.flags = nullptr; }
  | SORT_BY_ALIGNMENT '(' SORT_BY_NAME '(' wildcard_name ')' ')'
    { $$.name = $5; $$.sorted = sort_by_alignment_name; $$.excluded = nullptr; $$.flags = nullptr; }
  | SORT_BY_ALIGNMENT '(' SORT_BY_ALIGNMENT '(' wildcard_name ')' ')'
    { $$.name = $5; $$.sorted = sort_by_alignment; $$.excluded = nullptr; $$.flags = nullptr; }
  | SORT_BY_NAME '(' EXCLUDE_FILE '(' exclude_name_list ')' wildcard_name ')'
    { $$.name = $7; $$.sorted = sort_by_name; $$.excluded = $5; $$.flags = nullptr; }
  | SORT_BY_INIT_PRIORITY '(' wildcard_name ')'
    { $$.name = $3; $$.sorted = sort_by_init_priority; $$.excluded = nullptr; $$.flags = nullptr; }
  ;

sect_flag_list:
    NAME
    {
      auto* n = (section_flag_name*)xmalloc(sizeof(section_flag_name));
      n->negated = $1[0] == '!';
      n->name = n->negated ? $1 + 1 : $1;
      n->valid = 0;
      n->next = nullptr;
      auto* info = (section_flag_info*)xmalloc(sizeof(section_flag_info));
      info->only_with_flags = 0;
      info->not_with_flags = 0;
      info->flag_list = n;
      info->flags_initialized = false;
      $$ = info;
    }
  | sect_flag_list '&' NAME
    {
      auto* n = (section_flag_name*)xmalloc(sizeof(section_flag_name));
      n->negated = $3[0] == '!';
      n->name = n->negated ? $3 + 1 : $3;
      n->valid = 0;
      n->next = $1->flag_list;
      $1->flag_list = n;
      $$ = $1;
    }
  ;

sect_flags:
    INPUT_SECTION_FLAGS '(' sect_flag_list ')' { $$ = $3; }
  ;

exclude_name_list:
    exclude_name_list wildcard_name
    {
      auto* e = (exclude_name*)xmalloc(sizeof(exclude_name));
      e->name = $2;
      e->next = $1;
      $$ = e;
    }
  | wildcard_name
    {
      auto* e = (exclude_name*)xmalloc(sizeof(exclude_name));
      e->name = $1;
      e->next = nullptr;
      $$ = e;
    }
  ;

section_NAME_list:
    section_NAME_list opt_comma section_name_spec
    {
      auto* p = (section_pattern*)xmalloc(sizeof(section_pattern));
      p->name = $3.name;
      p->sorted = $3.sorted;
      p->excluded = $3.excluded;
      p->flags = $3.flags;
      p->next = $1;
      $$ = p;
    }
  | section_name_spec
    {
      auto* p = (section_pattern*)xmalloc(sizeof(section_pattern));
      p->name = $1.name;
      p->sorted = $1.sorted;
      p->excluded = $1.excluded;
      p->flags = $1.flags;
      p->next = nullptr;
      $$ = p;
    }
  ;

input_section_spec_no_keep:
    NAME
    {
      wildcard_spec w = {$1, sort_none, nullptr, nullptr};
      add_section_spec(&w, nullptr, in_keep);
    }
  | sect_flags NAME
    {
      wildcard_spec w = {$2, sort_none, nullptr, $1};
      add_section_spec(&w, nullptr, in_keep);
    }
  | '[' section_NAME_list ']' { add_section_spec(nullptr, $2, in_keep); }
  | sect_flags '[' section_NAME_list ']'
    {
      wildcard_spec w = {nullptr, sort_none, nullptr, $1};
      add_section_spec(&w, $3, in_keep);
    }
  | wildcard_spec '(' section_NAME_list ')' { add_section_spec(&$1, $3, in_keep); }
  | sect_flags wildcard_spec '(' section_NAME_list ')'
    {
      $2.flags = $1;
      add_section_spec(&$2, $4, in_keep);
    }
  ;

input_section_spec:
    input_section_spec_no_keep
  | KEEP '(' { in_keep = true; } input_section_spec_no_keep ')' { in_keep = false; }
  ;

statement:
    assignment end
  | CREATE_OBJECT_SYMBOLS { add_simple_statement(stmt_object_symbols); }
  | ';'
  | CONSTRUCTORS { add_simple_statement(stmt_constructors); }
  | SORT_BY_NAME '(' CONSTRUCTORS ')'
    {
      sort_constructors = true;
      add_simple_statement(stmt_constructors);
    }
  | input_section_spec
  | length '(' mustbe_exp ')' { add_data_statement($1, $3); }
  | FILL '(' fill_exp ')' { add_fill_statement($3); }
  | ASSERT_K { enter_expression_state(); } '(' exp ',' NAME ')' end
    {
      leave_lex_state();
      add_assignment_statement(make_assert_node($4, $6));
    }
  | INCLUDE filename
    {
      enter_wildcard_state();
      push_script_file($2, false);
    }
    statement_list_opt END
    { leave_lex_state(); }
  ;

statement_list:
    statement_list statement
  | statement
  ;

statement_list_opt:
    /* empty */
  | statement_list
  ;

length:
    QUAD { $$ = $1; }
  | SQUAD { $$ = $1; }
  | LONG { $$ = $1; }
  | SHORT { $$ = $1; }
  | BYTE { $$ = $1; }
  ;

fill_exp:
    mustbe_exp { $$ = expression_fill_value($1, nullptr, "fill value"); }
  ;

fill_opt:
    '=' fill_exp { $$ = $2; }
  | /* empty */ { $$ = nullptr; }
  ;

assign_op:
    PLUSEQ { $$ = '+'; }
  | MINUSEQ { $$ = '-'; }
  | MULTEQ { $$ = '*'; }
  | DIVEQ { $$ = '/'; }
  | LSHIFTEQ { $$ = LSHIFT; }
  | RSHIFTEQ { $$ = RSHIFT; }
  | ANDEQ { $$ = '&'; }
  | OREQ { $$ = '|'; }
  ;

end: ';' | ',' ;

assignment:
    NAME '=' mustbe_exp { add_assignment_statement(make_assign_node($1, $3, false)); }
  | NAME assign_op mustbe_exp
    {
      add_assignment_statement(
          make_assign_node($1, make_binary_node($2, make_name_node(NAME, $1), $3), false));
    }
  | HIDDEN '(' NAME '=' mustbe_exp ')'
    { add_assignment_statement(make_assign_node($3, $5, true)); }
  | PROVIDE '(' NAME '=' mustbe_exp ')'
    { add_assignment_statement(make_provide_node($3, $5, false)); }
  | PROVIDE_HIDDEN '(' NAME '=' mustbe_exp ')'
    { add_assignment_statement(make_provide_node($3, $5, true)); }
  ;

opt_comma: ',' | /* empty */ ;

memory:
    MEMORY '{' memory_spec_list_opt '}'
  ;

memory_spec_list_opt: memory_spec_list | /* empty */ ;

memory_spec_list:
    memory_spec_list opt_comma memory_spec
  | memory_spec
  ;

memory_spec:
    NAME { region = find_memory_region($1, true); }
    attributes_opt ':' origin_spec opt_comma length_spec
  | INCLUDE filename
    {
      enter_wildcard_state();
      push_script_file($2, false);
    }
    memory_spec_list_opt END
    { leave_lex_state(); }
  ;

origin_spec:
    ORIGIN '=' mustbe_exp { region->origin_exp = $3; }
  ;

length_spec:
    LENGTH '=' mustbe_exp { region->length_exp = $3; }
  ;

attributes_opt:
    /* empty */ { $$ = 0; }
  | '(' attributes_list ')' { $$ = 0; }
  ;

attributes_list:
    attributes_string
  | attributes_list attributes_string
  ;

attributes_string:
    NAME { parse_region_attributes(region, $1, false); }
  | '!' NAME { parse_region_attributes(region, $2, true); }
  ;

startup:
    STARTUP '(' filename ')' { set_startup_file($3); }
  ;

high_level_library:
    HLL '(' high_level_library_NAME_list ')'
  | HLL '(' ')' { emulation_hll(nullptr); }
  ;

high_level_library_NAME_list:
    high_level_library_NAME_list opt_comma filename { emulation_hll($3); }
  | filename { emulation_hll($1); }
  ;

low_level_library:
    SYSLIB '(' low_level_library_NAME_list ')'
  ;

low_level_library_NAME_list:
    low_level_library_NAME_list opt_comma filename { emulation_syslib($3); }
  | /* empty */
  ;

floating_point_support:
    FLOAT { set_float_mode(true); }
  | NOFLOAT { set_float_mode(false); }
  ;

nocrossref_list:
    /* empty */ { $$ = nullptr; }
  | NAME nocrossref_list
    {
      auto* n = (name_list*)xmalloc(sizeof(name_list));
      n->name = $1;
      n->next = $2;
      $$ = n;
    }
  | NAME ',' nocrossref_list
    {
      auto* n = (name_list*)xmalloc(sizeof(name_list));
      n->name = $1;
      n->next = $3;
      $$ = n;
    }
  ;

mustbe_exp:
    { enter_expression_state(); }
    exp
    { leave_lex_state(); $$ = $2; }
  ;

exp:
    '-' exp %prec UNARY { $$ = make_unary_node('-', $2); }
  | '(' exp ')' { $$ = $2; }
  | NEXT '(' exp ')' %prec UNARY { $$ = make_unary_node(NEXT, $3); }
  | '!' exp %prec UNARY { $$ = make_unary_node('!', $2); }
  | '+' exp %prec UNARY { $$ = $2; }
  | '~' exp %prec UNARY { $$ = make_unary_node('~', $2); }
  | exp '*' exp { $$ = make_binary_node('*', $1, $3); }
  | exp '/' exp { $$ = make_binary_node('/', $1, $3); }
  | exp '%' exp { $$ = make_binary_node('%', $1, $3); }
  | exp '+' exp { $$ = make_binary_node('+', $1, $3); }
  | exp '-' exp { $$ = make_binary_node('-', $1, $3); }
  | exp LSHIFT exp { $$ = make_binary_node(LSHIFT, $1, $3); }
  | exp RSHIFT exp { $$ = make_binary_node(RSHIFT, $1, $3); }
  | exp EQ exp { $$ = make_binary_node(EQ, $1, $3); }
  | exp NE exp { $$ = make_binary_node(NE, $1, $3); }
  | exp LE exp { $$ = make_binary_node(LE, $1, $3); }
  | exp GE exp { $$ = make_binary_node(GE, $1, $3); }
  | exp '<' exp { $$ = make_binary_node('<', $1, $3); }
  | exp '>' exp { $$ = make_binary_node('>', $1, $3); }
  | exp '&' exp { $$ = make_binary_node('&', $1, $3); }
  | exp '^' exp { $$ = make_binary_node('^', $1, $3); }
  | exp '|' exp { $$ = make_binary_node('|', $1, $3); }
  | exp '?' exp ':' exp { $$ = make_ternary_node('?', $1, $3, $5); }
  | exp ANDAND exp { $$ = make_binary_node(ANDAND, $1, $3); }
  | exp OROR exp { $$ = make_binary_node(OROR, $1, $3); }
  | DEFINED '(' NAME ')' { $$ = make_name_node(DEFINED, $3); }
  | INT { $$ = make_bigint_node($1.integer, $1.str); }
  | SIZEOF_HEADERS { $$ = make_name_node(SIZEOF_HEADERS, nullptr); }
  | ALIGNOF '(' NAME ')' { $$ = make_name_node(ALIGNOF, $3); }
  | SIZEOF '(' NAME ')' { $$ = make_name_node(SIZEOF, $3); }
  | ADDR '(' NAME ')' { $$ = make_name_node(ADDR, $3); }
  | LOADADDR '(' NAME ')' { $$ = make_name_node(LOADADDR, $3); }
  | CONSTANT '(' NAME ')' { $$ = make_name_node(CONSTANT, $3); }
  | ABSOLUTE '(' exp ')' { $$ = make_unary_node(ABSOLUTE, $3); }
  | ALIGN_K '(' exp ')' { $$ = make_unary_node(ALIGN_K, $3); }
  | ALIGN_K '(' exp ',' exp ')' { $$ = make_binary_node(ALIGN_K, $3, $5); }
  | DATA_SEGMENT_ALIGN '(' exp ',' exp ')' { $$ = make_binary_node(DATA_SEGMENT_ALIGN, $3, $5); }
  | DATA_SEGMENT_RELRO_END '(' exp ',' exp ')'
    { $$ = make_binary_node(DATA_SEGMENT_RELRO_END, $5, $3); }
  | DATA_SEGMENT_END '(' exp ')' { $$ = make_unary_node(DATA_SEGMENT_END, $3); }
  | SEGMENT_START '(' NAME ',' exp ')'
    { $$ = make_binary_node(SEGMENT_START, $5, make_name_node(NAME, $3)); }
  | BLOCK '(' exp ')' { $$ = make_unary_node(ALIGN_K, $3); }
  | NAME { $$ = make_name_node(NAME, $1); }
  | MAX_K '(' exp ',' exp ')' { $$ = make_binary_node(MAX_K, $3, $5); }
  | MIN_K '(' exp ',' exp ')' { $$ = make_binary_node(MIN_K, $3, $5); }
  | ASSERT_K '(' exp ',' NAME ')' { $$ = make_assert_node($3, $5); }
  | ORIGIN '(' NAME ')' { $$ = make_name_node(ORIGIN, $3); }
  | LENGTH '(' NAME ')' { $$ = make_name_node(LENGTH, $3); }
  | LOG2CEIL '(' exp ')' { $$ = make_unary_node(LOG2CEIL, $3); }
  ;

memspec_at_opt:
    AT '>' NAME { $$ = $3; }
  | /* empty */ { $$ = nullptr; }
  ;

opt_at:
    AT '(' exp ')' { $$ = $3; }
  | /* empty */ { $$ = nullptr; }
  ;

opt_align:
    ALIGN_K '(' exp ')' { $$ = $3; }
  | /* empty */ { $$ = nullptr; }
  ;

opt_align_with_input:
    ALIGN_WITH_INPUT { $$ = ALIGN_WITH_INPUT; }
  | /* empty */ { $$ = 0; }
  ;

opt_subalign:
    SUBALIGN '(' exp ')' { $$ = $3; }
  | /* empty */ { $$ = nullptr; }
  ;

sect_constraint:
    ONLY_IF_RO { $$ = ONLY_IF_RO; }
  | ONLY_IF_RW { $$ = ONLY_IF_RW; }
  | SPECIAL { $$ = SPECIAL; }
  | /* empty */ { $$ = 0; }
  ;

section:
    NAME
    { enter_expression_state(); }
    opt_exp_with_type opt_at opt_align opt_align_with_input opt_subalign
    {
      leave_lex_state();
      enter_wildcard_state();
    }
    sect_constraint '{'
    {
      open_output_section($1, $3, sectype, $5, $7, $4, $9, $6);
    }
    statement_list_opt '}'
    {
      leave_lex_state();
      enter_expression_state();
    }
    memspec_opt memspec_at_opt phdr_opt fill_opt
    {
      leave_lex_state();
      close_output_section($18, $15, $17, $16);
    }
    opt_comma
  | OVERLAY
    { enter_expression_state(); }
    opt_exp_without_type opt_nocrossrefs opt_at opt_subalign
    {
      leave_lex_state();
      enter_wildcard_state();
    }
    '{'
    { open_overlay($3, $6); }
    overlay_section '}'
    {
      leave_lex_state();
      enter_expression_state();
    }
    memspec_opt memspec_at_opt phdr_opt fill_opt
    {
      leave_lex_state();
      close_overlay($5, $4, $16, $13, $15, $14);
    }
    opt_comma
  | /* A GROUP of sections is just a change of the location counter.  */
    GROUP
    { enter_expression_state(); }
    opt_exp_with_type
    {
      leave_lex_state();
      add_assignment_statement(make_assign_node(".", $3, false));
    }
    '{' sec_or_group_p1 '}'
  | INCLUDE filename
    {
      enter_wildcard_state();
      push_script_file($2, false);
    }
    sec_or_group_p1 END
    { leave_lex_state(); }
  ;

type:
    NOLOAD { sectype = section_type_noload; }
  | DSECT { sectype = section_type_noalloc; }
  | COPY { sectype = section_type_noalloc; }
  | INFO { sectype = section_type_noalloc; }
  | OVERLAY { sectype = section_type_noalloc; }
  ;

atype:
    '(' type ')' { $$ = 0; }
  | /* empty */ { sectype = section_type_normal; $$ = 0; }
  | '(' ')' { sectype = section_type_normal; $$ = 0; }
  ;

opt_exp_with_type:
    exp atype ':' { $$ = $1; }
  | atype ':' { $$ = nullptr; }
  | BIND '(' exp ')' atype ':' { $$ = $3; }
  | BIND '(' exp ')' BLOCK '(' exp ')' atype ':' { $$ = $3; }
  ;

opt_exp_without_type:
    exp ':' { $$ = $1; }
  | ':' { $$ = nullptr; }
  ;

opt_nocrossrefs:
    /* empty */ { $$ = false; }
  | NOCROSSREFS { $$ = true; }
  ;

memspec_opt:
    '>' NAME { $$ = $2; }
  | /* empty */ { $$ = (char*)default_region_name; }
  ;

phdr_opt:
    /* empty */ { $$ = nullptr; }
  | phdr_opt ':' NAME
    {
      auto* n = (phdr_name*)xmalloc(sizeof(phdr_name));
      n->name = $3;
      n->used = 0;
      n->next = $1;
      $$ = n;
    }
  ;

overlay_section:
    /* empty */
  | overlay_section NAME
    {
      enter_wildcard_state();
      open_overlay_section($2);
    }
    '{' statement_list_opt '}'
    {
      leave_lex_state();
      enter_expression_state();
    }
    phdr_opt fill_opt
    {
      leave_lex_state();
      close_overlay_section($9, $8);
    }
    opt_comma
  ;

phdrs:
    PHDRS '{' phdr_list '}'
  ;

phdr_list:
    /* empty */
  | phdr_list phdr
  ;

phdr:
    NAME { enter_expression_state(); }
    phdr_type phdr_qualifiers
    { leave_lex_state(); }
    ';'
    { add_program_header($1, $3, $4.filehdr, $4.phdrs, $4.at, $4.flags); }
  ;

phdr_type:
    exp { $$ = phdr_type_value($1); }
  ;

phdr_qualifiers:
    /* empty */
    {
      $$.filehdr = false;
      $$.phdrs = false;
      $$.at = nullptr;
      $$.flags = nullptr;
    }
  | NAME phdr_val phdr_qualifiers
    {
      $$ = $3;
      phdr_qualifier(&$$, $1, $2);
    }
  | AT '(' exp ')' phdr_qualifiers
    {
      $$ = $5;
      $$.at = $3;
    }
  ;

phdr_val:
    /* empty */ { $$ = nullptr; }
  | '(' exp ')' { $$ = $2; }
  ;

dynamic_list_file:
    {
      enter_version_script_state();
      push_error_context("dynamic list");
    }
    dynamic_list_nodes
    {
      leave_lex_state();
      pop_error_context();
    }
  ;

dynamic_list_nodes:
    dynamic_list_node
  | dynamic_list_nodes dynamic_list_node
  ;

dynamic_list_node:
    '{' dynamic_list_tag '}' ';'
  ;

dynamic_list_tag:
    vers_defns ';' { extend_dynamic_list($1); }
  ;

/* VERSION inside a script, and version script files.  */

version:
    { enter_version_start_state(); }
    VERSIONK '{' vers_nodes '}'
    { leave_lex_state(); }
  ;

version_script_file:
    {
      enter_version_script_state();
      push_error_context("VERSION script");
    }
    vers_nodes
    {
      leave_lex_state();
      pop_error_context();
    }
  ;

vers_nodes:
    vers_node
  | vers_nodes vers_node
  ;

vers_node:
    '{' vers_tag '}' ';' { register_version_tag(nullptr, $2, nullptr); }
  | VERS_TAG '{' vers_tag '}' ';' { register_version_tag($1, $3, nullptr); }
  | VERS_TAG '{' vers_tag '}' verdep ';' { register_version_tag($1, $3, $5); }
  ;

verdep:
    VERS_TAG { $$ = link_version_dependency(nullptr, $1); }
  | verdep VERS_TAG { $$ = link_version_dependency($1, $2); }
  ;

vers_tag:
    /* empty */ { $$ = make_version_node(nullptr, nullptr); }
  | vers_defns ';' { $$ = make_version_node($1, nullptr); }
  | GLOBAL ':' vers_defns ';' { $$ = make_version_node($3, nullptr); }
  | LOCAL ':' vers_defns ';' { $$ = make_version_node(nullptr, $3); }
  | GLOBAL ':' vers_defns ';' LOCAL ':' vers_defns ';' { $$ = make_version_node($3, $7); }
  ;

vers_defns:
    VERS_IDENTIFIER { $$ = make_version_pattern(nullptr, $1, version_lang, false); }
  | NAME { $$ = make_version_pattern(nullptr, $1, version_lang, true); }
  | vers_defns ';' VERS_IDENTIFIER { $$ = make_version_pattern($1, $3, version_lang, false); }
  | vers_defns ';' NAME { $$ = make_version_pattern($1, $3, version_lang, true); }
  | vers_defns ';' EXTERN NAME '{'
    {
      $<cname>$ = version_lang;
      version_lang = $4;
    }
    vers_defns opt_semicolon '}'
    {
      $$ = $7;
      version_pattern_set_next(version_pattern_last($7), $1);
      version_lang = $<cname>6;
    }
  | EXTERN NAME '{'
    {
      $<cname>$ = version_lang;
      version_lang = $2;
    }
    vers_defns opt_semicolon '}'
    {
      $$ = $5;
      version_lang = $<cname>4;
    }
  | GLOBAL { $$ = make_version_pattern(nullptr, "global", version_lang, false); }
  | vers_defns ';' GLOBAL { $$ = make_version_pattern($1, "global", version_lang, false); }
  | LOCAL { $$ = make_version_pattern(nullptr, "local", version_lang, false); }
  | vers_defns ';' LOCAL { $$ = make_version_pattern($1, "local", version_lang, false); }
  | EXTERN { $$ = make_version_pattern(nullptr, "extern", version_lang, false); }
  | vers_defns ';' EXTERN { $$ = make_version_pattern($1, "extern", version_lang, false); }
  ;

opt_semicolon: /* empty */ | ';' ;

%%

void push_error_context(const char* phrase) {
  if (error_context_depth < 19) error_context[error_context_depth] = phrase;
  ++error_context_depth;
}

void pop_error_context() {
  if (error_context_depth > 0) --error_context_depth;
}

void report_syntax_error(const char* message) {
  if (treating_input_as_script)
    report_message("%P:%s: file format not recognized; treating as linker script\n",
                   current_script_file_name());
  if (error_context_depth > 0 && error_context_depth < 20)
    report_message("%P%F:%S: %s in %s\n", nullptr, message, error_context[error_context_depth - 1]);
  else
    report_message("%P%F:%S: %s\n", nullptr, message);
}

void reset_parser_state() {
  in_keep = false;
  region = nullptr;
  sectype = 0;
  version_lang = nullptr;
  error_context_depth = 0;
}

static script_expr_node* phdr_type_value(script_expr_node* e) {
  static const struct {
    const char* name;
    uint32_t value;
  } types[] = {
      {"PT_NULL", 0},  {"PT_LOAD", 1}, {"PT_DYNAMIC", 2},          {"PT_INTERP", 3},
      {"PT_NOTE", 4},  {"PT_SHLIB", 5}, {"PT_PHDR", 6},             {"PT_TLS", 7},
      {"PT_ZOV_EH_FRAME", 0x6474e550}, {"PT_ZOV_STACK", 0x6474e551},
  };
  if (e->kind != expr_name || e->code != NAME) return e;
  for (const auto& t : types)
    if (strcmp(e->name.name, t.name) == 0) return make_int_node(t.value);
  report_message("%X%P:%S: unknown phdr type `%s' (try integer literal)\n", nullptr, e->name.name);
  return make_int_node(0);
}

static void phdr_qualifier(phdr_quals* q, const char* name, script_expr_node* val) {
  if (strcmp(name, "FILEHDR") == 0 && val == nullptr)
    q->filehdr = true;
  else if (strcmp(name, "PHDRS") == 0 && val == nullptr)
    q->phdrs = true;
  else if (strcmp(name, "FLAGS") == 0 && val != nullptr)
    q->flags = val;
  else
    report_message("%X%P:%S: PHDRS syntax error at `%s'\n", val, name);
}

void parse_script() { yyparse(); }
