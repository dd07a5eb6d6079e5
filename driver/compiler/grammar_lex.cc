// The grammar's view of the lexer: identifier meanings, function-pointer
// contexts and the input position.  This is the one grammar file that sees
// the lexer's own header.
#include "compiler/grammar_lex.h"

#include "compiler/lex.h"
#include "bytecode/instrs.h"
#include "compiler/grammar_error.h"
#include "compiler/trees.h"

const char *ident_name(const ident_entry *ihe) { return ihe->name; }

int ident_efun_index(const ident_entry *ihe) {
  return (ihe->token & IHE_EFUN) ? ihe->efun_slot : -1;
}

int ident_simul_index(const ident_entry *ihe) {
  return (ihe->token & IHE_SIMUL) ? ihe->simul_slot : -1;
}

bool in_any_function_context() {
  return current_function_context != nullptr && last_function_context >= 0;
}

bool in_anonymous_context() {
  return in_any_function_context() &&
         current_function_context->num_parameters == FUNCTION_CONTEXT_ANONYMOUS;
}

bool in_functional_context() { return in_any_function_context() && !in_anonymous_context(); }

void context_uses_globals() {
  if (in_any_function_context()) current_function_context->bindable |= FP_NOT_BINDABLE;
}

bool context_refers_to_globals() {
  return in_any_function_context() && (current_function_context->bindable & FP_NOT_BINDABLE) != 0;
}

int context_add_value(parse_node *value) {
  function_context_t *c = current_function_context;
  if (!c->values_list) c->values_list = new_list();
  list_append(c->values_list, value);
  return c->num_values++;
}

parse_node *context_values() {
  return in_any_function_context() ? current_function_context->values_list : nullptr;
}

int context_num_parameters() {
  if (!in_any_function_context()) return 0;
  int n = current_function_context->num_parameters;
  return n < 0 ? 0 : n;
}

void context_uses_local() {
  if (in_any_function_context()) current_function_context->num_locals++;
}

void open_anonymous_context() {
  push_function_context();
  if (in_any_function_context())
    current_function_context->num_parameters = FUNCTION_CONTEXT_ANONYMOUS;
}

void close_function_context() {
  if (in_any_function_context()) pop_function_context();
}

int lexer_current_line() { return current_line; }

int lexer_pragmas() { return pragmas; }

const char *lexer_rest_of_input() {
  // The end of the text read so far: the lexer refills at line ends, so
  // there is nothing more of this file.
  if (outp == nullptr || static_cast<unsigned char>(*outp) == END_OF_TEXT) return nullptr;
  return outp;
}

void grammar_connect_lexer() {
  lex_error_handler = yyerror;
  lex_warning_handler = yywarn;
}
