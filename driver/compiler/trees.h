// Parse trees: the node record the grammar builds for every function body and
// global initialiser, its allocator (256-node blocks recycled per function),
// and the rewriting helpers the grammar uses before code is generated.
#pragma once

#include <cstdint>

struct parse_node;

// One operand slot of a node: a number, a float or a child, by kind.
union node_slot {
  int32_t number;
  float real;
  parse_node *expr;
};

struct parse_node {
  uint16_t kind;  // node kind; list heads keep their element count here
  uint16_t line;  // absolute source line, 0 when made without one
  uint8_t type;   // low byte of the compiler type; flags in list nodes
  node_slot value;
  node_slot left;
  node_slot right;
};

enum node_kind : uint16_t {
  NODE_RETURN = 0,           // right: value or null
  NODE_PAIR = 1,             // left then right
  NODE_INSTR = 2,            // value: instruction without operands
  NODE_INSTR_BYTE = 3,       // value: instruction; left: the byte
  NODE_INSTR_TWO = 4,        // loop_cond_local / loop_cond_number; left: local; right: local or int
  NODE_UNARY = 5,            // value: instruction; right: operand
  NODE_UNARY_BYTE = 6,       // value: instruction; right: operand; left: byte
  NODE_BINARY = 7,           // value: instruction; left, right: operands
  NODE_BINARY_BYTE = 8,      // as binary, then the byte in `type`
  NODE_TERNARY = 9,          // left: first operand; right: binary node with the other two
  NODE_TERNARY_BYTE = 10,    // left: first operand; right: binary-with-byte node
  NODE_JUMP = 11,            // value: JUMP_BREAK, JUMP_CONTINUE or JUMP_SWITCH_BREAK
  NODE_LOOP = 12,            // type: LOOP_*; value: body; left: step; right: test
  NODE_INSTR_WORD = 13,      // value: aggregate(_assoc); right: element list; left: count
  NODE_CALL = 14,            // value: call or simul_efun; left: index; right: argument list
  NODE_CALL_INHERITED = 15,  // left: index | inherit << 16; right: argument list
  NODE_LAND_LOR = 16,        // value: || or && instruction; left, right
  NODE_FOREACH = 17,         // value: iterated expression; left, right: targets
  NODE_LVALUE_EFUN = 18,     // left: sscanf/parse_command node; right: lvalue list
  NODE_SWITCH_RANGES = 19,   // left: tested expression; right: body; value: label set
  NODE_SWITCH_STRINGS = 20,
  NODE_SWITCH_DIRECT = 21,
  NODE_SWITCH_NUMBERS = 22,
  NODE_CASE_NUMBER = 23,  // right: key (low bound); value: high bound of a range
  NODE_CASE_STRING = 24,  // right: string index
  NODE_DEFAULT = 25,
  NODE_IF = 26,           // value: condition; left: then; right: else or null
  NODE_BRANCH_LINK = 27,  // and/or whose left operand is the same operator
  NODE_PARAMETER = 28,    // value: $n number (0-based)
  NODE_PARAMETER_LVALUE = 29,
  NODE_EFUN = 30,       // value: instruction | NOVALUE_USED_FLAG; left: arg count; right: args
  NODE_ANON_FUNC = 31,  // value: params | ANON_USES_GLOBALS; left: locals; right: body
  NODE_REAL = 32,
  NODE_NUMBER = 33,
  NODE_STRING = 34,                // value: string index
  NODE_FUNCTION_CONSTRUCTOR = 35,  // value: kind | index << 8; left: functional expr; right: args
  NODE_CATCH = 36,                 // right: guarded code
  NODE_TIME_EXPRESSION = 37,       // right: timed code
  NODE_KIND_COUNT
};

// Values of a jump node.
constexpr int JUMP_BREAK = 0;
constexpr int JUMP_CONTINUE = 1;
constexpr int JUMP_SWITCH_BREAK = 2;

// Kinds of a loop node (in `type`).
constexpr int LOOP_TEST_LAST = 0;   // do ... while
constexpr int LOOP_TEST_FIRST = 1;  // while, for
constexpr int LOOP_FOREACH = 2;

// Efun node: the efun returns nothing and a 0 must be pushed for its value.
constexpr int NOVALUE_USED_FLAG = 0x400;
// Anonymous function value: the body uses the object's globals or functions.
constexpr int ANON_USES_GLOBALS = 0x10000;
// List element `type` bit: the argument is followed by `...`.
constexpr int ELEMENT_SPREAD = 0x01;
// Case number node `type` bit: the label is a range (right .. value).
constexpr int CASE_IS_RANGE = 0x01;

// Function constructor node value: kind byte (FP_* of the instruction set,
// with FP_NOT_BINDABLE) in the low 8 bits, the index or the functional's
// parameter count above it.
constexpr int FUNCTION_CONSTRUCTOR_SHIFT = 8;

// --- allocator --------------------------------------------------------------

// Stamps the current absolute line (or tree_line_override when it is 0 or
// more: trees built without a lexer, in tests).
extern int tree_line_override;
parse_node *new_node();
parse_node *new_node_no_line();
parse_node *make_branched_node(int kind, int type, parse_node *left, parse_node *right);
// Puts the blocks of the current tree on the free list (after each function).
void free_tree();
// Frees every block (end of compilation).
void release_tree();
// Blocks allocated and blocks in use (for tests and statistics).
int tree_blocks_allocated();
int tree_blocks_in_use();

// --- small node makers ------------------------------------------------------
parse_node *make_number_node(int32_t value);
parse_node *make_real_node(float value);
parse_node *make_string_node(int string_index);  // type string
parse_node *make_instr_node(int instr, int type);
parse_node *make_instr_byte_node(int instr, int byte, int type);  // local, global, ...
parse_node *make_unary_node(int instr, parse_node *operand, int type);
parse_node *make_binary_node(int instr, parse_node *left, parse_node *right, int type);
parse_node *make_pair_node(parse_node *left, parse_node *right);  // null-tolerant
parse_node *make_return_node(parse_node *value);
parse_node *make_if_node(parse_node *cond, parse_node *then_part, parse_node *else_part);
parse_node *make_loop_node(int loop_kind, parse_node *body, parse_node *step, parse_node *test);
parse_node *make_jump_node(int which);
// `a || b` / `a && b` (instr is the || or && instruction); chains of one operator become links.
parse_node *make_land_lor_node(int instr, parse_node *left, parse_node *right);

// Lists: a head with the element count in `kind` and the last element in `left`.
parse_node *new_list();
parse_node *list_append(parse_node *list, parse_node *expr, bool spread = false);
parse_node *make_call_node(int instr, int index, parse_node *args, int type);
parse_node *make_inherited_call_node(int inherit, int index, parse_node *args, int type);
// An efun call; novalue marks an efun that returns nothing.
parse_node *make_efun_node(int instr, parse_node *args, int type, bool novalue);
parse_node *make_aggregate_node(int instr, parse_node *elements, int type);

// --- rewriting helpers ------------------------------------------------------

// Integer-only operators %, &, |, ^, <<, >>: folds two constants.
parse_node *binary_int_op(parse_node *left, parse_node *right, int instr, const char *name);
parse_node *make_range_node(int instr, parse_node *value, parse_node *low, parse_node *high);
// The node rewritten for use as a statement, or null when nothing remains.
parse_node *insert_pop_value(parse_node *node);
// The node evaluated in full and its value popped: for guarded code, where an
// error the operators would raise is the point of the guard.
parse_node *pop_evaluated_value(parse_node *node);
bool is_boolean(const parse_node *node);
parse_node *optimize_loop_test(parse_node *condition);
// The number of a number constant node in *value, true; false otherwise.
bool node_always_true(const parse_node *node, int32_t *value);
