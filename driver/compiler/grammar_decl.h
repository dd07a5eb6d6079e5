// Declarations and statements: functions with their parameters, globals
// with their initialisers, modifier sections, inherits, classes, locals,
// and the rules of loops, break/continue, foreach, switch with its labels,
// return and if.
#pragma once

struct parse_node;
struct ident_entry;
struct program;
struct grammar_decls;
struct grammar_case_value;

// Bits of `context`.
constexpr int CX_LOOP = 0x01;
constexpr int CX_SWITCH = 0x02;
constexpr int CX_STRING_LABELS = 0x04;
constexpr int CX_NUMBER_LABELS = 0x08;
constexpr int CX_DEFAULT = 0x10;
constexpr int CX_RANGES = 0x20;
constexpr int CX_FOREACH = 0x40;
constexpr int CX_CATCH = 0x80;
extern int context;

// A decl_type with an explicit type carries this bit (the type may be 0).
constexpr int DECL_HAS_TYPE = 0x10000;
// param_list value: the list ended with `...`.
constexpr int PARAMS_VARARGS = 0x10000;

extern int current_type;
extern int current_local_type;
extern int for_init_locals;
extern int foreach_var_declared;
// Locals the last declare_local added (0 when none could be).
extern int declared_locals;

// The program of an inherited file when it is loaded, else null.  Set by
// the object layer; null hook: nothing is loaded.
extern program *(*inherited_program_hook)(const char *name);

// Resets the grammar's per-compilation state (at the start of each parse).
void grammar_reset();

int begin_declaration(int decl_type, int star, char *name);
void function_head(int decl);
// Parameter lists nest (anonymous functions inside a function head's
// default cannot, but inside bodies they do).
void function_params_begin();
void function_params_end();
void add_parameter(int type, const char *name);
void report_missing_parameter_names();
// Whether a function body (or an anonymous function) is being parsed.
bool in_function_body();
extern int anonymous_function_depth;
void varargs_parameter_check();
void function_prototype(int params);
void function_define(parse_node *body);
void function_finish();
void define_global(int decl);
void define_next_global(int star, const char *name);
void global_initializer(int instr, parse_node *value);
// False when the parse must stop (the inherited file is not loaded yet).
bool inherit_statement(int modifiers, char *name);
void begin_class(const char *name);
void begin_class_member_list(int decl);
void add_member(int star, const char *name);
void end_class();
int class_type_of(char *name);
char *defined_name_text(ident_entry *ihe);

parse_node *declare_local(int star, const char *name, int instr, parse_node *init, bool in_head);
parse_node *end_block(const grammar_decls &decls, parse_node *stmts);
parse_node *append_statement(parse_node *list, parse_node *stmt);
parse_node *break_statement();
parse_node *continue_statement();
parse_node *if_statement(parse_node *cond, parse_node *then_part, parse_node *else_part);
int enter_loop(int bits);
int enter_guarded();
void leave_context(int saved);
parse_node *while_statement(parse_node *cond, parse_node *body);
parse_node *do_statement(parse_node *body, parse_node *cond);
parse_node *for_statement(parse_node *init, parse_node *cond, parse_node *step, parse_node *body);
parse_node *foreach_target(const char *name);
parse_node *foreach_new_local(int type, const char *name);
parse_node *foreach_targets(parse_node *first, parse_node *second);
parse_node *foreach_statement(parse_node *targets, parse_node *expr, parse_node *body);
int enter_switch();
parse_node *end_switch(int saved, parse_node *expr, const grammar_decls &decls, parse_node *body);
parse_node *case_label(const grammar_case_value &low, const grammar_case_value *high);
parse_node *default_label();
int case_string_index(char *text);
int fold_order(int instr, int a, int b);
int fold_shift(bool left, int a, int b);
int fold_label_divide(int op, int a, int b);
parse_node *return_statement(parse_node *value);
bool ends_with_return(const parse_node *node);
