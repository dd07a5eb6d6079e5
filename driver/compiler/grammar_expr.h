// The typing of expressions: checks against the compatibility rules while
// the current function is compiled with type checking, int/float
// conversion, constant folding, names used as values, lvalues, calls of
// every kind and function-pointer constructions.  Each helper returns the
// parse node that stands for the expression (a constant 0 after an error).
#pragma once

#include <string>

struct parse_node;
struct ident_entry;

parse_node *constant_zero();
parse_node *number_constant(int value);
parse_node *real_constant(float value);
parse_node *string_constant(char *text);
// Adjacent literals; the result lives until release_joined_strings.
char *join_strings(char *a, char *b);
void release_joined_strings();

// Converts a value to a target type (int <-> float), as for assignments and
// initialisers.
parse_node *convert_to_type(parse_node *value, int target_type);

parse_node *comma_expression(parse_node *left, parse_node *right);
parse_node *assignment(int instr, parse_node *lvalue, parse_node *value);
parse_node *conditional(parse_node *cond, parse_node *a, parse_node *b);
parse_node *logical_op(int instr, parse_node *a, parse_node *b);
parse_node *bitwise_op(int instr, const char *op, parse_node *a, parse_node *b);
parse_node *and_op(parse_node *a, parse_node *b);
parse_node *equality_op(int instr, parse_node *a, parse_node *b);
parse_node *order_op(int instr, parse_node *a, parse_node *b);
parse_node *add_op(parse_node *a, parse_node *b);
parse_node *subtract_op(parse_node *a, parse_node *b);
parse_node *multiply_op(parse_node *a, parse_node *b);
parse_node *divide_op(parse_node *a, parse_node *b);
parse_node *cast_op(int type, parse_node *e);
parse_node *incdec_op(int instr, parse_node *lvalue);
parse_node *not_op(parse_node *e);
parse_node *compl_op(parse_node *e);
parse_node *negate_op(parse_node *e);

// The lvalue check: turns a value node into the node that assigns to it.
parse_node *make_lvalue(parse_node *e);
parse_node *append_lvalue(parse_node *list, parse_node *lvalue);

parse_node *name_value(ident_entry *ihe);
parse_node *undefined_name_value(char *name);
parse_node *parameter_value(int n);
// $(e) is evaluated where the function pointer is made, so the enclosing
// function's locals may be used inside it.
int begin_dollar_value();
void end_dollar_value(int saved);
parse_node *dollar_value(parse_node *e);
parse_node *member_value(parse_node *e, const char *member);
parse_node *index_value(parse_node *e, parse_node *index, bool from_end);
parse_node *range_value(parse_node *e, bool low_from_end, parse_node *low, bool high_from_end,
                        parse_node *high);

parse_node *catch_expression(parse_node *guarded);
parse_node *time_expression(parse_node *guarded);
parse_node *sscanf_call(parse_node *s, parse_node *fmt, parse_node *lvalues);
parse_node *parse_command_call(parse_node *s, parse_node *env, parse_node *fmt,
                               parse_node *lvalues);

parse_node *mapping_literal(parse_node *pairs);
parse_node *array_literal(parse_node *args);
// Appends key and value of a pair node to a list.
parse_node *append_pair(parse_node *list, parse_node *pair);
// One argument with its `...` mark, until it is put into a list.
parse_node *argument_holder(parse_node *e, bool spread);

// Calls.
parse_node *defined_name_call(ident_entry *ihe, parse_node *args);
parse_node *identifier_call(char *name, parse_node *args);
// name null: efun::new.
parse_node *efun_override_call(const char *name, parse_node *args);
parse_node *new_call(parse_node *args);
parse_node *new_class_call(char *class_name, parse_node *inits);
parse_node *append_class_init(parse_node *inits, const char *member, parse_node *value);
// prefix null: ::name(args).
parse_node *inherited_call(const char *prefix, const char *name, parse_node *args);
const char *type_keyword_text(int type);
parse_node *call_other_call(parse_node *obj, const char *name, parse_node *args);
parse_node *evaluate_call(parse_node *f, parse_node *args);
// Checks and completes a call of efun `f` (index in predefs).
parse_node *validate_efun_call(int f, parse_node *args);
parse_node *validate_function_call(int index, const char *name, parse_node *args);

// Function pointers.
parse_node *named_function_pointer(int kind_and_slot, parse_node *args);
parse_node *functional_pointer(parse_node *e);
// (: name :) and (: name, args :) for a name the lexer did not classify.
parse_node *unclassified_function_pointer(const char *name, parse_node *args);
void anonymous_function_begin(int type);
// Forgets what an abandoned parse left open.
void reset_expression_state();
void anonymous_function_params(int params);
parse_node *anonymous_function_end(int params, parse_node *body);

// The master's answer about an efun:: override: 0 refuses, anything else
// allows; -1 means there is no master.  Null hook: no master.
using valid_override_function = int (*)(const char *file, const char *efun, const char *main_file);
extern valid_override_function valid_override_hook;

// Type of a simul_efun (mixed when unknown).  Set by the simul_efun object.
extern int (*simul_efun_type_hook)(int index);
