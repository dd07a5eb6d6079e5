// yylex: the scanner's tokens as the grammar numbers them, with their
// semantic values in yylval.  Kept apart from the scanner so that the scanner
// can be used (and tested) without the parser.
#include "compiler/grammar.tab.h"
#include "compiler/lex.h"
#include "bytecode/instrs.h"

namespace {

// Instructions of the assignment operators, in lex_assign_op order.
constexpr int assign_instructions[] = {F_ASSIGN, F_ADD_EQ, F_SUB_EQ, F_MULT_EQ, F_DIV_EQ, F_MOD_EQ,
                                       F_AND_EQ, F_XOR_EQ, F_OR_EQ,  F_LSH_EQ,  F_RSH_EQ};
// Instructions of the ordering operators, in lex_order_op order.
constexpr int order_instructions[] = {F_LE, F_GE, F_GT};

// Grammar token of every lex_kind from LEX_STRING on.
constexpr int grammar_tokens[] = {
    tok_string,
    tok_number,
    tok_real,
    tok_basic_type,
    tok_type_modifier,
    tok_defined_name,
    tok_identifier,
    tok_assign,
    tok_order,
    tok_parameter,
    tok_function_open,
    tok_named_function_open,
    tok_array_open,
    tok_mapping_open,
    tok_inc,
    tok_dec,
    tok_land,
    tok_lor,
    tok_lsh,
    tok_rsh,
    tok_not,
    tok_eq,
    tok_ne,
    tok_arrow,
    tok_colon_colon,
    tok_dot_dot,
    tok_dot_dot_dot,
    tok_if,
    tok_else,
    tok_switch,
    tok_case,
    tok_default,
    tok_while,
    tok_do,
    tok_for,
    tok_foreach,
    tok_in,
    tok_break,
    tok_continue,
    tok_return,
    tok_inherit,
    tok_class,
    tok_new,
    tok_efun,
    tok_sscanf,
    tok_parse_command,
    tok_catch,
    tok_time_expression,
};
static_assert(sizeof grammar_tokens / sizeof grammar_tokens[0] == LEX_KIND_LIMIT - LEX_STRING,
              "one grammar token per lex_kind");

}  // namespace

int yylex() {
  lex_value v;
  int kind = lex_next_token(&v);
  if (kind < LEX_STRING) return kind;  // end of input or a character
  switch (kind) {
    case LEX_STRING:
    case LEX_IDENTIFIER:
      yylval.string = v.string;
      break;
    case LEX_REAL:
      yylval.real = v.real;
      break;
    case LEX_DEFINED_NAME:
      yylval.ihe = v.ihe;
      break;
    case LEX_ASSIGN:
      yylval.number = assign_instructions[v.number];
      break;
    case LEX_ORDER:
      yylval.number = order_instructions[v.number];
      break;
    case LEX_NUMBER:
    case LEX_BASIC_TYPE:
    case LEX_TYPE_MODIFIER:
    case LEX_PARAMETER:
    case LEX_NAMED_FUNCTION_OPEN:
      yylval.number = v.number;
      break;
    default:
      break;
  }
  return grammar_tokens[kind - LEX_STRING];
}
