/* The LPC grammar: an LALR(1) parser whose actions declare functions,
 * variables, classes and locals, type-check expressions and build the parse
 * trees that the code generator turns into byte code.
 *
 * Token interface for the lexer (yylval members):
 *   tok_string          string   the literal's text in the scratchpad
 *   tok_identifier      string   the name in the scratchpad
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
}

%union {
  int number;
  float real;
  char *string;
  struct ident_entry *ihe;
  struct parse_node *node;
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

%right tok_assign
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
%right tok_not '~'
%nonassoc tok_inc tok_dec

%code {
int yylex(void);
void yyerror(const char *message);
}

%%

source_file:
    %empty
  ;

%%
