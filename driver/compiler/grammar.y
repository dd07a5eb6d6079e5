/* The LPC grammar: an LALR(1) parser whose actions declare functions,
 * variables, classes and locals, type-check expressions and build the parse
 * trees that the code generator turns into byte code.  The typing of
 * expressions and calls lives in grammar_expr.cc, declarations and
 * statements in grammar_decl.cc, error reporting in grammar_error.cc.
 *
 * Token interface for the lexer (yylval members):
 *   tok_string          string   the literal's text (the lexer keeps it
 *                                for the compilation; the grammar never frees it)
 *   tok_identifier      string   the name, kept the same way
 *   tok_number          number   integer or character constant
 *   tok_real            real     single-precision float
 *   tok_basic_type      number   compiler type code (mixed 1, void 3, int 4, ...)
 *   tok_type_modifier   number   modifier bit (static 0x200 ... varargs 0x4000)
 *   tok_defined_name    ihe      the identifier's ident_entry
 *   tok_assign          number   instruction of the assignment operator
 *   tok_order           number   instruction "<=", ">=" or ">"
 *   tok_parameter       number   n - 1 for $n
 *   tok_named_function_open number  slot * 256 + kind
 * The other tokens carry no value.  Single characters ( ) [ ] { } , ; : ?
 * ~ + - * / % & | ^ < $ are returned as themselves; every multi-character
 * operator, and '!', has a token of its own.  0 ends the input.
 */

%code requires {
struct parse_node;
struct ident_entry;

/* Local declarations: their initialisation code and how many were made. */
struct grammar_decls {
  struct parse_node *node;
  int count;
};

/* A case label's value: an integer, or a string (program string index). */
struct grammar_case_value {
  int is_string;
  int value;
};
}

%code top {
#include <cstdlib>
#include <cstring>

#include "compiler/grammar_decl.h"
#include "compiler/grammar_error.h"
#include "compiler/grammar_expr.h"
#include "bytecode/types.h"
#include "compiler/trees.h"
#include "compiler/compiler.h"
#include "compiler/grammar_lex.h"
#include "bytecode/instrs.h"

/* The parser's stacks start with room for 200 entries and may grow to 600;
 * deeper nesting is a "yacc stack overflow". */
#define YYINITDEPTH 200
#define YYMAXDEPTH 600
#define YY_(msg) grammar_message_text(msg)
}

%code {
int yylex(void);
}

%union {
  int number;
  float real;
  char *string;
  struct ident_entry *ihe;
  struct parse_node *node;
  struct grammar_decls decls;
  struct grammar_case_value case_value;
}

%token <string> tok_string tok_identifier
%token <number> tok_number
%token <real> tok_real
%token <number> tok_basic_type tok_type_modifier tok_assign tok_order
%token <number> tok_parameter tok_named_function_open
%token <ihe> tok_defined_name
%token tok_function_open "(:"
%token tok_array_open "({"
%token tok_mapping_open "(["

%token tok_if "if"
%token tok_else "else"
%token tok_switch "switch"
%token tok_case "case"
%token tok_default "default"
%token tok_while "while"
%token tok_do "do"
%token tok_for "for"
%token tok_foreach "foreach"
%token tok_in "in"
%token tok_break "break"
%token tok_continue "continue"
%token tok_return "return"
%token tok_inherit "inherit"
%token tok_class "class"
%token tok_new "new"
%token tok_efun "efun"
%token tok_sscanf "sscanf"
%token tok_parse_command "parse_command"
%token tok_catch "catch"
%token tok_time_expression "time_expression"

%token tok_inc "++"
%token tok_dec "--"
%token tok_land "&&"
%token tok_lor "||"
%token tok_lsh "<<"
%token tok_rsh ">>"
%token tok_not "!"
%token tok_eq "=="
%token tok_ne "!="
%token tok_arrow "->"
%token tok_colon_colon "::"
%token tok_dot_dot ".."
%token tok_dot_dot_dot "..."

%precedence LOWER_THAN_ELSE
%precedence tok_else

%precedence tok_assign
%right '?'
%left tok_lor
%left tok_land
%left '|'
%left '^'
%left '&'
%left tok_eq tok_ne
%left tok_order '<'
%left tok_lsh tok_rsh
%left '+' '-'
%left '*' '%' '/'
%precedence tok_not '~' PREFIX

%type <number> modifiers decl_type opt_star type_name param_list params param
%type <number> const_expr name_decl
%type <string> any_name new_name string_literals string_expr
%type <node> expr comma_expr opt_comma_expr primary call lvalue
%type <node> stmt stmts opt_stmts block if while do for foreach
%type <node> switch switch_body case_label return
%type <node> args arg_list arg pairs pair_list pair lvalue_list guarded
%type <node> for_init opt_cond foreach_var new_class_inits fp_args
%type <decls> local_decls local_vars local_var foreach_vars
%type <case_value> case_value

/* The two shift/reduce conflicts are the (: name :) and (: name, args :)
 * forms for a name the lexer did not classify: shifting makes them named
 * function pointers instead of a functional reading the name. */
%expect 2

%initial-action { grammar_connect_lexer(); grammar_reset(); }

%%

source_file:
    %empty
  | source_file definition
  | source_file definition ';'
      { yywarn("Extra ';'. Ignored."); }
  ;

definition:
    name_decl '(' { function_head($1); } param_list ')'
      { function_prototype($4); }
    function_body
      { function_finish(); }
  | name_decl { define_global($1); } global_init more_globals ';'
  | inherit_stmt
  | class_decl
  | modifiers ':'
      { global_modifiers = $1; }
  ;

/* The type, modifiers and first name of a function or global declaration;
 * the name is kept in declared_name. */
name_decl:
    decl_type opt_star any_name
      { $$ = begin_declaration($1, $2, $3); }
  ;

function_body:
    block
      { function_define($1); }
  | ';'
  | error
  ;

global_init:
    %empty
  | tok_assign expr
      { global_initializer($1, $2); }
  ;

more_globals:
    %empty
  | more_globals ',' opt_star any_name { define_next_global($3, $4); } global_init
  ;
  ;

inherit_stmt:
    modifiers tok_inherit string_expr ';'
      { if (!inherit_statement($1, $3)) YYACCEPT; }
  ;

class_decl:
    modifiers tok_class any_name '{' { begin_class($3); } class_members '}'
      { end_class(); }
  ;

class_members:
    %empty
  | class_members decl_type { begin_class_member_list($2); } class_member_list ';'
  ;

class_member_list:
    opt_star any_name
      { add_member($1, $2); }
  | class_member_list ',' opt_star any_name
      { add_member($3, $4); }
  ;

param_list:
    %empty
      { $$ = 0; }
  | params
      { $$ = $1; }
  | params tok_dot_dot_dot
      { $$ = $1 | PARAMS_VARARGS; varargs_parameter_check(); }
  ;

params:
    param
      { $$ = 1; }
  | params ',' param
      { $$ = $1 + 1; }
  ;

param:
    type_name opt_star
      { add_parameter($1 | $2, nullptr); $$ = 0; }
  | type_name opt_star new_name
      { add_parameter($1 | $2, $3); $$ = 0; }
  | new_name
      { add_parameter(-1, $1); $$ = 0; }
  ;

modifiers:
    %empty
      { $$ = 0; }
  | modifiers tok_type_modifier
      { $$ = $1 | $2; }
  ;

decl_type:
    modifiers
      { $$ = $1; }
  | modifiers type_name
      { $$ = $1 | $2 | DECL_HAS_TYPE; }
  ;

type_name:
    tok_basic_type
      { $$ = $1; }
  | tok_class any_name
      { $$ = class_type_of($2); }
  ;

opt_star:
    %empty
      { $$ = 0; }
  | '*'
      { $$ = TYPE_MOD_ARRAY; }
  ;

any_name:
    tok_defined_name
      { $$ = defined_name_text($1); }
  | tok_identifier
      { $$ = $1; }
  ;

new_name:
    tok_defined_name
      { $$ = defined_name_text($1); }
  | tok_identifier
      { $$ = $1; }
  ;

/* Blocks: local declarations first, then statements. */
block:
    '{' local_decls opt_stmts '}'
      { $$ = end_block($2, $3); }
  ;

local_decls:
    %empty
      { $$.node = nullptr; $$.count = 0; }
  | local_decls type_name { current_local_type = $2; } local_vars ';'
      { $$.node = make_pair_node($1.node, $4.node); $$.count = $1.count + $4.count; }
  ;

local_vars:
    local_var
  | local_vars ',' local_var
      { $$.node = make_pair_node($1.node, $3.node); $$.count = $1.count + $3.count; }
  ;

local_var:
    opt_star new_name
      { $$.node = declare_local($1, $2, 0, nullptr, false); $$.count = declared_locals; }
  | opt_star new_name tok_assign expr
      { $$.node = declare_local($1, $2, $3, $4, false); $$.count = declared_locals; }
  ;

opt_stmts:
    %empty
      { $$ = nullptr; }
  | stmts
  ;

stmts:
    stmt
      { $$ = $1; }
  | stmts stmt
      { $$ = append_statement($1, $2); }
  ;

stmt:
    comma_expr ';'
      { $$ = insert_pop_value($1); }
  | if
  | while
  | do
  | switch
  | return
  | block
  | for
  | foreach
  | ';'
      { $$ = nullptr; }
  | tok_break ';'
      { $$ = break_statement(); }
  | tok_continue ';'
      { $$ = continue_statement(); }
  | error ';'
      { $$ = nullptr; }
  ;

if:
    tok_if '(' comma_expr ')' stmt %prec LOWER_THAN_ELSE
      { $$ = if_statement($3, $5, nullptr); }
  | tok_if '(' comma_expr ')' stmt tok_else stmt
      { $$ = if_statement($3, $5, $7); }
  ;

while:
    tok_while '(' comma_expr ')' { $<number>$ = enter_loop(CX_LOOP); } stmt
      { leave_context($<number>5); $$ = while_statement($3, $6); }
  ;

do:
    tok_do { $<number>$ = enter_loop(CX_LOOP); } stmt tok_while '(' comma_expr ')' ';'
      { leave_context($<number>2); $$ = do_statement($3, $6); }
  ;

for:
    tok_for '(' for_init ';' opt_cond ';' opt_comma_expr ')'
      { $<number>$ = enter_loop(CX_LOOP) | (for_init_locals << 16); } stmt
      { leave_context($<number>9 & 0xffff);
        $$ = for_statement($3, $5, $7, $10);
        pop_n_locals($<number>9 >> 16); }
  ;

for_init:
    opt_comma_expr
      { $$ = $1 ? insert_pop_value($1) : nullptr; for_init_locals = 0; }
  | type_name opt_star new_name tok_assign expr
      { current_local_type = $1;
        $$ = declare_local($2, $3, $4, $5, true); for_init_locals = declared_locals; }
  ;

opt_cond:
    %empty
      { $$ = nullptr; }
  | comma_expr
  ;

opt_comma_expr:
    %empty
      { $$ = nullptr; }
  | comma_expr
  ;

foreach:
    tok_foreach '(' foreach_vars tok_in expr ')'
      { $<number>$ = enter_loop(CX_LOOP | CX_FOREACH); } stmt
      { leave_context($<number>7);
        $$ = foreach_statement($3.node, $5, $8);
        pop_n_locals($3.count); }
  ;

foreach_vars:
    foreach_var
      { $$.node = foreach_targets($1, nullptr); $$.count = foreach_var_declared; }
  | foreach_var { $<number>$ = foreach_var_declared; } ',' foreach_var
      { $$.node = foreach_targets($1, $4); $$.count = $<number>2 + foreach_var_declared; }
  ;

foreach_var:
    any_name
      { $$ = foreach_target($1); foreach_var_declared = 0; }
  | type_name opt_star new_name
      { $$ = foreach_new_local($1 | $2, $3); }
  ;

switch:
    tok_switch '(' comma_expr ')' { $<number>$ = enter_switch(); }
    '{' local_decls case_label switch_body '}'
      { $$ = end_switch($<number>5, $3, $7, make_pair_node($8, $9)); }
  ;

switch_body:
    %empty
      { $$ = nullptr; }
  | switch_body case_label
      { $$ = make_pair_node($1, $2); }
  | switch_body stmt
      { $$ = append_statement($1, $2); }
  ;

case_label:
    tok_case case_value ':'
      { $$ = case_label($2, nullptr); }
  | tok_case case_value tok_dot_dot case_value ':'
      { $$ = case_label($2, &$4); }
  | tok_default ':'
      { $$ = default_label(); }
  ;

case_value:
    const_expr
      { $$.is_string = 0; $$.value = $1; }
  | string_expr
      { $$.is_string = 1; $$.value = case_string_index($1); }
  ;

const_expr:
    tok_number
      { $$ = $1; }
  | '-' tok_number %prec PREFIX
      { $$ = (int)(0u - (unsigned)$2); }
  | tok_not tok_number
      { $$ = !$2; }
  | '~' tok_number
      { $$ = ~$2; }
  | '(' const_expr ')'
      { $$ = $2; }
  | const_expr '|' const_expr   { $$ = $1 | $3; }
  | const_expr '^' const_expr   { $$ = $1 ^ $3; }
  | const_expr '&' const_expr   { $$ = $1 & $3; }
  | const_expr tok_eq const_expr  { $$ = $1 == $3; }
  | const_expr tok_ne const_expr  { $$ = $1 != $3; }
  | const_expr tok_order const_expr { $$ = fold_order($2, $1, $3); }
  | const_expr '<' const_expr   { $$ = $1 < $3; }
  | const_expr tok_lsh const_expr { $$ = fold_shift(true, $1, $3); }
  | const_expr tok_rsh const_expr { $$ = fold_shift(false, $1, $3); }
  | const_expr '+' const_expr   { $$ = (int)((unsigned)$1 + (unsigned)$3); }
  | const_expr '-' const_expr   { $$ = (int)((unsigned)$1 - (unsigned)$3); }
  | const_expr '*' const_expr   { $$ = (int)((unsigned)$1 * (unsigned)$3); }
  | const_expr '%' const_expr   { $$ = fold_label_divide('%', $1, $3); }
  | const_expr '/' const_expr   { $$ = fold_label_divide('/', $1, $3); }
  ;

return:
    tok_return ';'
      { $$ = return_statement(nullptr); }
  | tok_return comma_expr ';'
      { $$ = return_statement($2); }
  ;

comma_expr:
    expr
  | comma_expr ',' expr
      { $$ = comma_expression($1, $3); }
  ;

expr:
    lvalue tok_assign expr
      { $$ = assignment($2, $1, $3); }
  | error tok_assign expr
      { yyerror("Illegal LHS"); $$ = constant_zero(); }
  | expr '?' expr ':' expr %prec '?'
      { $$ = conditional($1, $3, $5); }
  | expr tok_lor expr   { $$ = logical_op(F_LOR, $1, $3); }
  | expr tok_land expr  { $$ = logical_op(F_LAND, $1, $3); }
  | expr '|' expr       { $$ = bitwise_op(F_OR, "|", $1, $3); }
  | expr '^' expr       { $$ = bitwise_op(F_XOR, "^", $1, $3); }
  | expr '&' expr       { $$ = and_op($1, $3); }
  | expr tok_eq expr    { $$ = equality_op(F_EQ, $1, $3); }
  | expr tok_ne expr    { $$ = equality_op(F_NE, $1, $3); }
  | expr tok_order expr { $$ = order_op($2, $1, $3); }
  | expr '<' expr       { $$ = order_op(F_LT, $1, $3); }
  | expr tok_lsh expr   { $$ = bitwise_op(F_LSH, "<<", $1, $3); }
  | expr tok_rsh expr   { $$ = bitwise_op(F_RSH, ">>", $1, $3); }
  | expr '+' expr       { $$ = add_op($1, $3); }
  | expr '-' expr       { $$ = subtract_op($1, $3); }
  | expr '*' expr       { $$ = multiply_op($1, $3); }
  | expr '%' expr       { $$ = bitwise_op(F_MOD, "%", $1, $3); }
  | expr '/' expr       { $$ = divide_op($1, $3); }
  | '(' type_name opt_star ')' expr %prec PREFIX
      { $$ = cast_op($2 | $3, $5); }
  | tok_inc lvalue %prec PREFIX
      { $$ = incdec_op(F_PRE_INC, $2); }
  | tok_dec lvalue %prec PREFIX
      { $$ = incdec_op(F_PRE_DEC, $2); }
  | tok_not expr
      { $$ = not_op($2); }
  | '~' expr
      { $$ = compl_op($2); }
  | '-' expr %prec PREFIX
      { $$ = negate_op($2); }
  | lvalue tok_inc
      { $$ = incdec_op(F_POST_INC, $1); }
  | lvalue tok_dec
      { $$ = incdec_op(F_POST_DEC, $1); }
  | primary
      { $$ = $1; }
  | tok_sscanf '(' expr ',' expr lvalue_list ')'
      { $$ = sscanf_call($3, $5, $6); }
  | tok_parse_command '(' expr ',' expr ',' expr lvalue_list ')'
      { $$ = parse_command_call($3, $5, $7, $8); }
  | tok_time_expression { $<number>$ = enter_guarded(); } guarded
      { leave_context($<number>2); $$ = time_expression($3); }
  | tok_number
      { $$ = number_constant($1); }
  | tok_real
      { $$ = real_constant($1); }
  ;

lvalue:
    primary
      { $$ = make_lvalue($1); }
  ;

lvalue_list:
    %empty
      { $$ = nullptr; }
  | lvalue_list ',' lvalue
      { $$ = append_lvalue($1, $3); }
  ;

primary:
    call
  | tok_defined_name
      { $$ = name_value($1); }
  | tok_identifier
      { $$ = undefined_name_value($1); }
  | tok_parameter
      { $$ = parameter_value($1); }
  | '$' '(' { $<number>$ = begin_dollar_value(); } comma_expr ')'
      { end_dollar_value($<number>3); $$ = dollar_value($4); }
  | primary tok_arrow any_name
      { $$ = member_value($1, $3); }
  | primary '[' comma_expr ']'
      { $$ = index_value($1, $3, false); }
  | primary '[' '<' comma_expr ']'
      { $$ = index_value($1, $4, true); }
  | primary '[' comma_expr tok_dot_dot comma_expr ']'
      { $$ = range_value($1, false, $3, false, $5); }
  | primary '[' '<' comma_expr tok_dot_dot comma_expr ']'
      { $$ = range_value($1, true, $4, false, $6); }
  | primary '[' '<' comma_expr tok_dot_dot '<' comma_expr ']'
      { $$ = range_value($1, true, $4, true, $7); }
  | primary '[' comma_expr tok_dot_dot '<' comma_expr ']'
      { $$ = range_value($1, false, $3, true, $6); }
  | primary '[' comma_expr tok_dot_dot ']'
      { $$ = range_value($1, false, $3, false, nullptr); }
  | primary '[' '<' comma_expr tok_dot_dot ']'
      { $$ = range_value($1, true, $4, false, nullptr); }
  | string_literals
      { $$ = string_constant($1); }
  | '(' comma_expr ')'
      { $$ = $2; }
  | tok_catch { $<number>$ = enter_guarded(); } guarded
      { leave_context($<number>2); $$ = catch_expression($3); }
  | tok_basic_type '(' { anonymous_function_begin($1); } param_list ')'
      { anonymous_function_params($4); } block
      { $$ = anonymous_function_end($4, $7); }
  | tok_named_function_open ':' ')'
      { $$ = named_function_pointer($1, nullptr); }
  | tok_named_function_open ',' fp_args ':' ')'
      { $$ = named_function_pointer($1, $3); }
  | tok_function_open comma_expr ':' ')'
      { $$ = functional_pointer($2); }
  /* A name the lexer could not classify (this file's own functions and
   * variables); shifting here over reducing it to an expression is what
   * makes these named pointers. */
  | tok_function_open tok_identifier ':' ')'
      { $$ = unclassified_function_pointer($2, nullptr); }
  | tok_function_open tok_identifier ',' fp_args ':' ')'
      { $$ = unclassified_function_pointer($2, $4); }
  | tok_mapping_open pairs ']' ')'
      { $$ = mapping_literal($2); }
  | tok_array_open args '}' ')'
      { $$ = array_literal($2); }
  ;

fp_args:
    arg
      { $$ = list_append(new_list(), $1->value.expr, ($1->type & ELEMENT_SPREAD) != 0); }
  | fp_args ',' arg
      { $$ = list_append($1, $3->value.expr, ($3->type & ELEMENT_SPREAD) != 0); }
  ;

pairs:
    %empty
      { $$ = new_list(); }
  | pair_list
  | pair_list ','
  ;

pair_list:
    pair
      { $$ = append_pair(new_list(), $1); }
  | pair_list ',' pair
      { $$ = append_pair($1, $3); }
  ;

pair:
    expr ':' expr
      { $$ = make_pair_node($1, $3); }
  ;

args:
    %empty
      { $$ = new_list(); }
  | arg_list
  | arg_list ','
  ;

arg_list:
    arg
      { $$ = list_append(new_list(), $1->value.expr, ($1->type & ELEMENT_SPREAD) != 0); }
  | arg_list ',' arg
      { $$ = list_append($1, $3->value.expr, ($3->type & ELEMENT_SPREAD) != 0); }
  ;

arg:
    expr
      { $$ = argument_holder($1, false); }
  | expr tok_dot_dot_dot
      { $$ = argument_holder($1, true); }
  ;

guarded:
    block
  | '(' comma_expr ')'
      { $$ = pop_evaluated_value($2); }
  ;

string_literals:
    tok_string
      { $$ = $1; }
  | string_literals tok_string
      { $$ = join_strings($1, $2); }
  ;

string_expr:
    string_literals
  | string_expr '+' string_expr
      { $$ = join_strings($1, $3); }
  | '(' string_expr ')'
      { $$ = $2; }
  ;

call:
    tok_efun tok_colon_colon any_name '(' args ')'
      { $$ = efun_override_call($3, $5); }
  | tok_efun tok_colon_colon tok_new '(' args ')'
      { $$ = efun_override_call(nullptr, $5); }
  | tok_new '(' args ')'
      { $$ = new_call($3); }
  | tok_new '(' tok_class any_name new_class_inits ')'
      { $$ = new_class_call($4, $5); }
  | tok_defined_name '(' args ')'
      { $$ = defined_name_call($1, $3); }
  | tok_identifier '(' args ')'
      { $$ = identifier_call($1, $3); }
  | tok_colon_colon any_name '(' args ')'
      { $$ = inherited_call(nullptr, $2, $4); }
  | tok_basic_type tok_colon_colon any_name '(' args ')'
      { $$ = inherited_call(type_keyword_text($1), $3, $5); }
  | any_name tok_colon_colon any_name '(' args ')'
      { $$ = inherited_call($1, $3, $5); }
  | primary tok_arrow any_name '(' args ')'
      { $$ = call_other_call($1, $3, $5); }
  | '(' '*' comma_expr ')' '(' args ')'
      { $$ = evaluate_call($3, $6); }
  ;

new_class_inits:
    %empty
      { $$ = nullptr; }
  | new_class_inits ',' any_name ':' expr
      { $$ = append_class_init($1, $3, $5); }
  ;

%%

bool grammar_has_lookahead() { return yychar != YYEMPTY; }
