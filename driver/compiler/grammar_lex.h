// What the grammar's actions need from the lexer and the parser itself: the
// identifier table's meanings, the function-pointer contexts, and where the
// input stands (for messages).
#pragma once

struct ident_entry;
struct parse_node;

// --- identifiers ---------------------------------------------------------------
const char *ident_name(const ident_entry *ihe);
// Index in predefs, or -1.
int ident_efun_index(const ident_entry *ihe);
// Index of the simul_efun, or -1.
int ident_simul_index(const ident_entry *ihe);

// --- function-pointer contexts --------------------------------------------------
// Whether an ordinary (not anonymous) function-pointer context is open.
bool in_functional_context();
// Whether the innermost context is an anonymous function's.
bool in_anonymous_context();
bool in_any_function_context();
// Marks the innermost context as referring to the object's globals/functions.
void context_uses_globals();
bool context_refers_to_globals();
// Appends a $(...) value; returns its number (its local slot in the functional).
int context_add_value(parse_node *value);
// The $(...) values of the innermost context, as an argument list or null.
parse_node *context_values();
// Highest $n used in the innermost context.
int context_num_parameters();
// Counts a use of an enclosing function's local inside a functional.
void context_uses_local();
// Opens / closes a context (anonymous functions open theirs from the grammar).
void open_anonymous_context();
void close_function_context();

// Points the lexer's error and warning reports at yyerror/yywarn.
void grammar_connect_lexer();

// --- input position -----------------------------------------------------------
int lexer_current_line();
int lexer_pragmas();
// The unread rest of the current line, or null at the end of the file.
const char *lexer_rest_of_input();
// True while the parser holds a look-ahead token.
bool grammar_has_lookahead();
