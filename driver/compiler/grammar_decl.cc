// Declarations and statements.  Functions are entered as prototypes as soon
// as their parameter list is read (so recursive calls resolve) and defined,
// with their code generated, when the body ends.  Statements keep `context`,
// which says whether break and continue have somewhere to go and which
// kinds of case labels a switch has collected.
#include "compiler/grammar_decl.h"

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/generate.h"
#include "compiler/grammar.tab.h"
#include "compiler/grammar_error.h"
#include "compiler/grammar_expr.h"
#include "compiler/grammar_lex.h"
#include "compiler/scratchpad.h"
#include "compiler/trees.h"
#include "bytecode/types.h"
#include "bytecode/instrs.h"
#include "values/stralloc.h"

// Bit set of CX_ flags for the innermost loop, switch or guarded block. The enter_ functions
// replace it and return the old value, which must be put back when the construct ends; case and
// default labels add bits as they are read.
int context = 0;
// Holds the declaration without its array bit, so in `int *a, b` the star stays with a and b
// becomes a plain int.
int current_type = 0;
// declare_local combines this with the star of each name; foreach_new_local borrows it for one
// call and then restores it.
int current_local_type = 0;
int for_init_locals = 0;
int foreach_var_declared = 0;
int declared_locals = 0;
// Maps an object name to its compiled program. A null hook or a null result makes
// inherit_statement record the name in inherit_file and return false.
program *(*inherited_program_hook)(const char *name) = nullptr;

namespace {

int base_type(int t) { return t & ~DECL_MODIFIER_MASK; }
// exact_types serves twice: nonzero turns type checking on, and its value is the return type that
// return_statement compares against.
bool checking() { return exact_types != 0; }

// The declaration whose names are being read (a function or globals).
struct declaration_state {
  int decl = 0;      // decl_type value: modifiers, type, DECL_HAS_TYPE
  std::string name;  // the first name
};
declaration_state declaration;

// The function being compiled.
struct function_state {
  std::string name;
  int type = 0;  // declared type (TYPE_UNKNOWN when untyped)
  int modifiers = 0;
  int num_args = 0;
  bool varargs = false;
  bool active = false;
};
function_state function;

// One parameter list being read (functions, and anonymous functions nested
// in bodies).
struct params_state {
  int unnamed = 0;  // parameters declared without a name
  bool missing_name = false;
};
// A stack, because function_head's entry stays until function_finish, so the list of an anonymous
// function inside the body gets its own entry on top.
std::vector<params_state> params_stack;

// The global being declared, for its initialiser.
struct global_state {
  std::string name;
  int type = 0;
  bool has_type = false;
  int index = -1;
};
global_state global;

// Index of the class whose members are being read, or -1 outside a class, in which case add_member
// stores nothing.
int current_class = -1;
int member_decl = 0;

bool is_number(const parse_node *n) { return n && n->kind == NODE_NUMBER; }

}  // namespace

void grammar_reset() {
  context = 0;
  current_type = 0;
  current_local_type = 0;
  for_init_locals = 0;
  foreach_var_declared = 0;
  declaration = declaration_state();
  function = function_state();
  params_stack.clear();
  anonymous_function_depth = 0;
  global = global_state();
  current_class = -1;
  member_decl = 0;
  release_joined_strings();
  reset_expression_state();
}

// Identifier names live as long as the compilation.
char *defined_name_text(ident_entry *ihe) { return const_cast<char *>(ident_name(ihe)); }

int anonymous_function_depth = 0;

bool in_function_body() { return function.active || anonymous_function_depth > 0; }

// --- functions ----------------------------------------------------------------

int begin_declaration(int decl_type, int star, char *name) {
  // The star of the first name is merged in here, which is why define_global has to strip it again
  // before later names are handled.
  declaration.decl = decl_type | star;
  declaration.name = name;
  return declaration.decl;
}

// Starts a function from the names saved by begin_declaration. It settles the return type and the
// checking mode, then opens the parameter list; function_finish undoes the state set here.
void function_head(int decl) {
  function = function_state();
  function.name = declaration.name;
  function.modifiers = (decl & DECL_MODIFIER_MASK) | global_modifiers;
  if (decl & DECL_HAS_TYPE) {
    function.type = decl & (TYPE_MASK);
    exact_types = function.type;
  } else if (lexer_pragmas() & PRAGMA_STRICT_TYPES) {
    // Under strict types only `create` may omit its type, and it is then treated as void. Any
    // other untyped function gets the error and continues with checking off, so the missing type
    // does not cause further mismatch messages.
    if (function.name != "create") {
      yyerror("\"#pragma strict_types\" requires type of function");
      exact_types = 0;
      function.type = TYPE_UNKNOWN;
    } else {
      function.type = TYPE_VOID;
      exact_types = TYPE_VOID;
    }
  } else {
    exact_types = 0;
    function.type = TYPE_UNKNOWN;
  }
  function.active = true;
  context = 0;
  function_params_begin();
}

void function_params_begin() { params_stack.push_back(params_state()); }

void function_params_end() {
  if (!params_stack.empty()) params_stack.pop_back();
}

// Each path adds exactly one local name, even after an error, so the local slots keep matching the
// argument positions. A negative type means none was written, and the parameter becomes mixed.
void add_parameter(int type, const char *name) {
  params_state &ps = params_stack.back();
  if (type < 0) {
    type = TYPE_MIXED;
    if (checking()) yyerror("Missing type for argument");
  } else if (base_type(type) == TYPE_VOID) {
    yyerror("Illegal to declare argument of type void.");
  }
  if (name == nullptr) {
    // Only noted, not reported: a prototype may leave names out, so function_define raises the
    // error once a body has followed.
    ps.missing_name = true;
    // The slot is still needed; the name can never be written in LPC.
    std::string placeholder = "#arg" + std::to_string(ps.unnamed++);
    add_local_name(placeholder.c_str(), base_type(type));
    return;
  }
  if (lookup_local(name) >= 0) {
    yyerror(std::string("Illegal to redeclare local name '") + name + "'");
    // Still one argument slot, so the count stays right.
    std::string placeholder = "#arg" + std::to_string(ps.unnamed++);
    add_local_name(placeholder.c_str(), base_type(type));
    return;
  }
  add_local_name(name, base_type(type));
}

void report_missing_parameter_names() {
  if (!params_stack.empty() && params_stack.back().missing_name)
    yyerror("Missing name for function argument");
}

void varargs_parameter_check() {
  if (current_number_of_locals <= 0) return;
  // The newest local is the last parameter only while no body locals exist, so this check has to
  // run before the body is read.
  int t = type_of_locals[current_number_of_locals - 1];
  if (!type_is_array(t) && t != TYPE_MIXED)
    yywarn("Variable to hold remainder of arguments should be an array.");
}

void function_prototype(int params) {
  // The low 16 bits of params carry the argument count, and the PARAMS_VARARGS bit is tested
  // separately.
  function.num_args = params & 0xffff;
  function.varargs = (params & PARAMS_VARARGS) != 0;
  // Entered without code so that calls in the body, including recursive ones, can resolve.
  // function_define later enters the same name without the prototype and undefined flags.
  int flags = FUNC_PROTOTYPE | FUNC_UNDEFINED | function.modifiers;
  if (function.varargs) flags |= FUNC_TRUE_VARARGS | DECL_VARARGS;
  define_new_function(function.name.c_str(), function.num_args, 0, flags, function.type);
}

// Follows the last statement down the pair nodes, taking the left side when the right is empty.
// Only a final plain return counts: an `if` that returns in both branches still yields false. A
// null tree also yields false.
bool ends_with_return(const parse_node *node) {
  while (node && node->kind == NODE_PAIR)
    node = node->right.expr ? node->right.expr : node->left.expr;
  return node && node->kind == NODE_RETURN;
}

// Appends an empty return when the body does not end in one, so execution cannot run past the
// function's code. Must run before function_finish, which drops the parameter list and the
// function state used here.
void function_define(parse_node *body) {
  if (!ends_with_return(body)) body = make_pair_node(body, make_return_node(nullptr));
  report_missing_parameter_names();
  int flags = function.modifiers;
  if (function.varargs) flags |= FUNC_TRUE_VARARGS | DECL_VARARGS;
  // max_num_locals includes the parameters, so a peak of 5 slots with 2 arguments gives 3 locals.
  // generate_function below takes the full 5 instead.
  int locals = max_num_locals - function.num_args;
  if (locals < 0) locals = 0;
  int index =
      define_new_function(function.name.c_str(), function.num_args, locals, flags, function.type);
  // With any error counted so far no code is generated, and the tree is released here instead.
  if (index < 0 || num_parse_error > 0) {
    free_tree();
    return;
  }
  int address = generate_function(body, max_num_locals, function.name.c_str());
  // The address is known only after generation, so it is filled into the entry that
  // define_new_function made earlier.
  if (function_def *def = own_function_def(index)) def->address = static_cast<uint32_t>(address);
}

void function_finish() {
  free_all_local_names();
  function_params_end();
  function.active = false;
  exact_types = 0;
  context = 0;
}

// --- globals --------------------------------------------------------------------

namespace {

void define_global_named(int decl, const std::string &name) {
  int modifiers = (decl & DECL_MODIFIER_MASK) | global_modifiers;
  bool has_type = (decl & DECL_HAS_TYPE) != 0;
  // A modifier, written or global, is enough to declare an untyped variable; the error is for a
  // name with neither type nor modifier.
  if (!has_type && (decl & DECL_MODIFIER_MASK) == 0 && global_modifiers == 0)
    yyerror("Missing type for global variable declaration");
  // An untyped variable keeps its star: TYPE_UNKNOWN combined with the array bit.
  int type = has_type ? (decl & TYPE_MASK) : (TYPE_UNKNOWN | (decl & TYPE_MOD_ARRAY));
  if (type == TYPE_VOID) yyerror("Illegal to declare global variable of type void.");
  define_new_variable(name.c_str(), type | modifiers);
  global.name = name;
  global.type = type;
  global.has_type = has_type;
  // Remembered for global_initializer, which belongs to the most recently defined global and does
  // nothing when the index is negative.
  global.index = lookup_global_variable(name.c_str());
}

}  // namespace

void define_global(int decl) {
  // Later names of the declaration take their own star.
  current_type = decl & ~TYPE_MOD_ARRAY;
  define_global_named(decl, declaration.name);
}

void define_next_global(int star, const char *name) {
  define_global_named(current_type | star, name);
}

void global_initializer(int instr, parse_node *value) {
  if (instr != F_ASSIGN) yyerror("Only '=' is legal in initializers.");
  if (global.has_type && !compatible_types(global.type, value->type))
    yyerror("Type mismatch " + get_two_types(global.type, value->type) + " when initializing " +
            global.name);
  // Conversion comes after the compatibility check, which needs the type the value had as written.
  if (global.has_type) value = convert_to_type(value, global.type);
  if (global.index < 0 || num_parse_error > 0) return;
  // The value is the left operand and the lvalue the right one. The assignment's own result is
  // unused, so insert_pop_value discards it.
  parse_node *target = make_instr_byte_node(F_GLOBAL_LVALUE, global.index, global.type);
  generate_initializer(insert_pop_value(make_binary_node(F_ASSIGN, value, target, value->type)));
}

// --- inherit and classes ----------------------------------------------------------

bool inherit_statement(int modifiers, char *name) {
  // Returns false only when the program is not available; inherit_file then names what is needed.
  // Errors return true, so they are not mistaken for such a request.
  std::string path = name;
  if (var_defined) {
    yyerror("Illegal to inherit after defining global variables.");
    return true;
  }
  // The object name: no leading '/', no ".c".
  std::string object_name = path;
  while (!object_name.empty() && object_name[0] == '/') object_name.erase(0, 1);
  // Repeats until no suffix is left, so `/std/room.c.c` becomes `std/room`. The size test keeps a
  // bare `.c` from shrinking to an empty name.
  while (object_name.size() > 2 && object_name.compare(object_name.size() - 2, 2, ".c") == 0)
    object_name.resize(object_name.size() - 2);
  program *prog = inherited_program_hook ? inherited_program_hook(object_name.c_str()) : nullptr;
  if (!prog) {
    // inherit_file owns a string reference, so the previous one is released before it is
    // overwritten.
    if (inherit_file) free_string(inherit_file);
    inherit_file = make_shared_string(object_name.c_str());
    return false;
  }
  add_inherit(prog, modifiers | global_modifiers);
  return true;
}

void begin_class(const char *name) { current_class = define_new_class(name); }

void begin_class_member_list(int decl) { member_decl = decl; }

void add_member(int star, const char *name) {
  int type = (member_decl & TYPE_MASK) | star;
  // A member without a written type is mixed, or an array of mixed when it has a star.
  if (!(member_decl & DECL_HAS_TYPE)) type = TYPE_MIXED | star;
  if (type == TYPE_VOID) yyerror("Illegal to declare class member of type void.");
  if (current_class >= 0) add_class_member(current_class, name, type);
}

void end_class() { current_class = -1; }

int class_type_of(char *name) {
  int cls = lookup_class(name);
  if (cls < 0) yyerror(std::string("Undefined class '") + name + "'");
  // The class index is stored in the type beside TYPE_MOD_CLASS. An unknown class falls back to
  // mixed so parsing can go on.
  return cls < 0 ? TYPE_MIXED : (TYPE_MOD_CLASS | cls);
}

// --- locals and blocks --------------------------------------------------------------

parse_node *declare_local(int star, const char *name, int instr, parse_node *init, bool in_head) {
  int type = base_type(current_local_type) | star;
  if (type == TYPE_VOID) yyerror("Illegal to declare local variable of type void.");
  // After the redeclaration message the new local shadows the old one, so
  // the block's count of locals stays right.
  if (lookup_local(name) >= 0)
    yyerror(std::string("Illegal to redeclare local name '") + name + "'");
  int slot = add_local_name(name, type);
  // Tells the grammar how many slots this name took, 0 when add_local_name failed, so that a block
  // pops only what was added.
  declared_locals = slot >= 0 ? 1 : 0;
  if (!init) return nullptr;
  if (instr != F_ASSIGN) yyerror("Only '=' is allowed in initializers.");
  // in_head changes only the wording of the message, not the check.
  if (checking() && !compatible_types(init->type, type))
    yyerror(
        "Type mismatch " + get_two_types(type, init->type) +
        (in_head ? std::string(" when initializing.") : " when initializing " + std::string(name)));
  if (slot < 0) return nullptr;
  parse_node *value = convert_to_type(init, type);
  parse_node *target = make_instr_byte_node(F_LOCAL_LVALUE, slot, type);
  return insert_pop_value(make_binary_node(F_ASSIGN, value, target, init->type));
}

parse_node *end_block(const grammar_decls &decls, parse_node *stmts) {
  pop_n_locals(decls.count);
  return make_pair_node(decls.node, stmts);
}

// The newest statement goes on the right, which is the side ends_with_return looks at first.
parse_node *append_statement(parse_node *list, parse_node *stmt) {
  return make_pair_node(list, stmt);
}

// --- statements -----------------------------------------------------------------

parse_node *break_statement() {
  // Tested first: enter_guarded leaves only this bit set, so a loop outside the catch is out of
  // reach. A loop or switch opened inside the catch clears the bit, and break works there again.
  if (context & CX_CATCH) {
    yyerror("Cannot break out of catch { } or time_expression { }");
    return nullptr;
  }
  // Must precede the loop test, because enter_switch keeps CX_LOOP. Inside a switch within a loop,
  // break leaves the switch while continue still reaches the loop.
  if (context & CX_SWITCH) return make_jump_node(JUMP_SWITCH_BREAK);
  if (context & CX_LOOP) {
    parse_node *jump = make_jump_node(JUMP_BREAK);
    // A break skips the loop's normal end, so F_EXIT_FOREACH has to run before the jump. continue
    // needs no such step because the foreach goes on.
    if (context & CX_FOREACH)
      return make_pair_node(make_instr_node(F_EXIT_FOREACH, TYPE_VOID), jump);
    return jump;
  }
  yyerror("break statement outside loop");
  return nullptr;
}

parse_node *continue_statement() {
  if (context & CX_CATCH) {
    yyerror("Cannot continue out of catch { } or time_expression { }");
    return nullptr;
  }
  if (!(context & CX_LOOP)) {
    yyerror("continue statement outside loop");
    return nullptr;
  }
  return make_jump_node(JUMP_CONTINUE);
}

namespace {

// `x != 0` and `0 != x` test the same as x.
parse_node *simplify_condition(parse_node *c) {
  // Valid only where truth alone matters: for x = 5 the comparison gives 1 and x gives 5, both
  // true. Only a literal 0 qualifies.
  if (c->kind == NODE_BINARY && c->value.number == F_NE) {
    if (is_number(c->right.expr) && c->right.expr->value.number == 0) return c->left.expr;
    if (is_number(c->left.expr) && c->left.expr->value.number == 0) return c->right.expr;
  }
  return c;
}

}  // namespace

parse_node *if_statement(parse_node *cond, parse_node *then_part, parse_node *else_part) {
  cond = simplify_condition(cond);
  // With both branches empty the condition is still evaluated for its side effects, and its value
  // is dropped.
  if (!then_part && !else_part) return insert_pop_value(cond);
  if (!then_part) {
    // `if (c) ; else f();` is turned into `if (!c) f();`, so the if node always has a first
    // branch.
    cond = not_op(cond);
    then_part = else_part;
    else_part = nullptr;
  }
  return make_if_node(cond, then_part, else_part);
}

// Loops start a fresh context: a break or continue in their body belongs
// to them, whatever switch, foreach or catch lies outside.
int enter_loop(int bits) {
  int saved = context;
  context = bits;
  return saved;
}

// Drops every outer bit, so break and continue cannot cross the guarded block. The caller passes
// the returned value to leave_context.
int enter_guarded() {
  int saved = context;
  context = CX_CATCH;
  return saved;
}

void leave_context(int saved) { context = saved; }

parse_node *while_statement(parse_node *cond, parse_node *body) {
  return make_loop_node(LOOP_TEST_FIRST, body, nullptr,
                        optimize_loop_test(simplify_condition(cond)));
}

parse_node *do_statement(parse_node *body, parse_node *cond) {
  return make_loop_node(LOOP_TEST_LAST, body, nullptr, simplify_condition(cond));
}

parse_node *for_statement(parse_node *init, parse_node *cond, parse_node *step, parse_node *body) {
  // An omitted condition becomes the constant 1, so the loop ends only through a jump or return in
  // its body.
  if (!cond) cond = make_number_node(1);
  if (step) {
    // The step's value is unused, so it is popped first. What remains as an increment of a local
    // is replaced by the single F_LOOP_INCR instruction carrying the slot number.
    step = insert_pop_value(step);
    // `i++` or `++i` on a local as the step.
    if (step && step->kind == NODE_UNARY && step->value.number == F_INC && step->right.expr &&
        step->right.expr->kind == NODE_INSTR_BYTE &&
        step->right.expr->value.number == F_LOCAL_LVALUE)
      step = make_instr_byte_node(F_LOOP_INCR, step->right.expr->left.number, TYPE_VOID);
  }
  parse_node *loop =
      make_loop_node(LOOP_TEST_FIRST, body, step, optimize_loop_test(simplify_condition(cond)));
  // The init part sits in front of the loop node, so it runs once and is not repeated by continue.
  return make_pair_node(init, loop);
}

parse_node *foreach_target(const char *name) {
  // Locals are looked up first, so a local hides a global of the same name.
  int slot = lookup_local(name);
  if (slot >= 0) return make_instr_byte_node(F_LOCAL_LVALUE, slot, base_type(type_of_locals[slot]));
  int g = lookup_global_variable(name);
  if (g >= 0) {
    const variable_entry *v = variable_entry_at(g);
    if (v->type & NAME_HIDDEN)
      yyerror(std::string("Illegal to use private variable '") + name + "'");
    return make_instr_byte_node(F_GLOBAL_LVALUE, g, base_type(v->type));
  }
  yyerror(std::string("'") + name + "' is not a local or a global variable.");
  return nullptr;
}

parse_node *foreach_new_local(int type, const char *name) {
  int saved = current_local_type;
  // The array bit is passed separately as the star, since declare_local adds it itself. The saved
  // value is restored for any declaration that surrounds this one.
  current_local_type = type & ~TYPE_MOD_ARRAY;
  declare_local(type & TYPE_MOD_ARRAY, name, 0, nullptr, true);
  current_local_type = saved;
  foreach_var_declared = declared_locals;
  int slot = declared_locals ? lookup_local(name) : -1;
  if (slot < 0) return nullptr;
  return make_instr_byte_node(F_LOCAL_LVALUE, slot, base_type(type));
}

parse_node *foreach_targets(parse_node *first, parse_node *second) {
  parse_node *n = new_node();
  n->kind = NODE_FOREACH;
  n->left.expr = first;
  n->right.expr = second;
  return n;
}

parse_node *foreach_statement(parse_node *targets, parse_node *expr, parse_node *body) {
  // foreach_targets left this field open; the node now holds both targets and the expression
  // iterated over.
  targets->value.expr = expr;
  // A null first target means its lookup or declaration failed, so no loop is built.
  if (!targets->left.expr) return nullptr;
  parse_node *loop =
      make_loop_node(LOOP_FOREACH, body, nullptr, make_instr_node(F_NEXT_FOREACH, TYPE_VOID));
  // The targets node runs once to set up the iteration, and F_NEXT_FOREACH then acts as the test
  // before each round.
  return make_pair_node(targets, loop);
}

int enter_switch() {
  int saved = context;
  // Only CX_LOOP survives, for continue. Label and default bits start empty, so a nested switch
  // neither mixes with nor duplicates the labels of the outer one.
  context = (context & CX_LOOP) | CX_SWITCH;
  push_switch_labels();
  return saved;
}

parse_node *end_switch(int saved, parse_node *expr, const grammar_decls &decls, parse_node *body) {
  // The label bits belong to this switch and must be read before context is restored at the end.
  bool is_string = (context & CX_STRING_LABELS) != 0;
  bool has_ranges = (context & CX_RANGES) != 0;
  pop_n_locals(decls.count);
  parse_node *n = prepare_cases(expr, make_pair_node(decls.node, body), is_string, has_ranges);
  context = saved;
  return n;
}

parse_node *case_label(const grammar_case_value &low, const grammar_case_value *high) {
  if (high) {
    if (low.is_string || high->is_string) {
      yyerror("String case labels not allowed as range bounds");
      return nullptr;
    }
    // The label is still created after this error, so parsing goes on with the switch intact.
    if (context & CX_STRING_LABELS) yyerror("Mixed case label list not allowed");
    context |= CX_RANGES | CX_NUMBER_LABELS;
    return make_case_range_label(low.value, high->value);
  }
  if (low.is_string) {
    if (context & CX_NUMBER_LABELS) yyerror("Mixed case label list not allowed");
    context |= CX_STRING_LABELS;
    return make_case_string_label(low.value);
  }
  // Zero sets neither label kind, so `case 0` may stand beside string labels as well as numbers.
  if (low.value != 0) {
    if (context & CX_STRING_LABELS) yyerror("Mixed case label list not allowed");
    context |= CX_NUMBER_LABELS;
  }
  return make_case_number_label(low.value);
}

parse_node *default_label() {
  if (context & CX_DEFAULT) {
    yyerror("Duplicate default");
    return nullptr;
  }
  context |= CX_DEFAULT;
  return make_default_label();
}

int case_string_index(char *text) {
  int index = store_prog_string(make_shared_string(text));
  return index;
}

// Gives 1 or 0. F_LT is handled by the default branch, so callers should pass only ordering
// instructions.
int fold_order(int instr, int a, int b) {
  switch (instr) {
    case F_LE:
      return a <= b;
    case F_GE:
      return a >= b;
    case F_GT:
      return a > b;
    default:
      return a < b;
  }
}

// Shift counts use their low five bits, so folding never shifts an int32
// by its width or more.
int fold_shift(bool left, int a, int b) {
  // A count of 33 becomes 1, so 1 << 33 folds to 2; a count of -1 becomes 31.
  int count = b & 31;
  // Shifting as unsigned avoids signed overflow when bits move into or past the sign bit.
  if (left) return static_cast<int>(static_cast<unsigned>(a) << count);
  return a >> count;
}

int fold_label_divide(int op, int a, int b) {
  if (b == 0) {
    yyerror(op == '%' ? "Modulo by zero" : "Division by zero");
    return 0;
  }
  // Dividing the smallest int by -1 would overflow. Unsigned negation wraps instead, returning
  // that same smallest int, while 7 / -1 gives -7 and every remainder is 0.
  if (b == -1) return op == '%' ? 0 : static_cast<int>(0u - static_cast<unsigned>(a));
  return op == '%' ? a % b : a / b;
}

parse_node *return_statement(parse_node *value) {
  if (!value) {
    int t = base_type(exact_types);
    // A bare return in a typed function is only a warning, and void and mixed functions get none.
    if (checking() && t != TYPE_VOID && t != TYPE_MIXED)
      yywarn("Non-void functions must return a value.");
    return make_return_node(nullptr);
  }
  if (checking() && !compatible_types(value->type, exact_types))
    yyerror("Type of returned value doesn't match function return type " +
            get_two_types(value->type, exact_types));
  // Returning a literal 0 is the same as a bare return. This comes after the type check, so the 0
  // is still checked against the declared type.
  if (is_number(value) && value->value.number == 0) return make_return_node(nullptr);
  return make_return_node(value);
}
