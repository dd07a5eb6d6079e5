// Parse trees: node storage in 256-node blocks (recycled after every
// generated function, freed at the end of a compilation), small node makers,
// and the rewriting helpers the grammar applies while it parses.
#include "compiler/trees.h"

#include <cstdlib>
#include <string>

#include "base/fatal.h"
#include "base/xalloc.h"
#include "compiler/compiler.h"
#include "compiler/lex.h"
#include "compiler/lex_cpp.h"
#include "bytecode/types.h"
#include "bytecode/instrs.h"

namespace {

// Nodes are handed out one after another from the newest block and are never freed singly:
// free_tree makes all of them invalid at once. The makers take a cleared node and fill the three
// operand slots in the layout its kind calls for. The rewriting helpers either change a node in
// place or return a replacement, so a caller must store the returned pointer where the old one
// stood. Nodes dropped by a rewrite simply stay in their block until free_tree. Block lists, fill
// position and counters are shared file state, so one tree is built at a time.
constexpr int NODES_PER_BLOCK = 256;

struct node_block {
  node_block *next;
  parse_node nodes[NODES_PER_BLOCK];
};

node_block *free_blocks = nullptr;  // recycled blocks
node_block *used_blocks = nullptr;  // blocks of the current tree (first is being filled)
// Starts at the full mark, and free_tree sets it back there, so the next alloc_node takes a block
// instead of indexing a null used_blocks.
int used_in_block = NODES_PER_BLOCK;
int blocks_allocated = 0;
int blocks_in_use = 0;

// Takes the next slot of the first used block. When that block is full, a recycled block is
// preferred to a new allocation, and it goes to the front of used_blocks because only the front
// block is filled.
parse_node *alloc_node() {
  if (used_in_block == NODES_PER_BLOCK) {
    node_block *b = free_blocks;
    if (b) {
      free_blocks = b->next;
    } else {
      b = static_cast<node_block *>(xalloc(sizeof(node_block)));
      ++blocks_allocated;
    }
    b->next = used_blocks;
    used_blocks = b;
    used_in_block = 0;
    ++blocks_in_use;
  }
  parse_node *n = &used_blocks->nodes[used_in_block++];
  // A recycled block still holds the nodes of an earlier tree, so every field is reset. Makers
  // rely on this and set only the fields they need.
  n->kind = 0;
  n->line = 0;
  n->type = 0;
  n->value.expr = nullptr;
  n->left.expr = nullptr;
  n->right.expr = nullptr;
  return n;
}

int absolute_line() { return current_line + current_line_base; }

// Null counts as not a number, so callers may pass a missing operand.
bool is_number(const parse_node *n) { return n && n->kind == NODE_NUMBER; }

bool is_comparison(int instr) {
  return instr == F_EQ || instr == F_NE || instr == F_LT || instr == F_LE || instr == F_GT ||
         instr == F_GE;
}

}  // namespace

int tree_line_override = -1;

// An override of 0 is honoured too; only a negative value selects the lexer's line.
parse_node *new_node() {
  parse_node *n = alloc_node();
  int line = tree_line_override >= 0 ? tree_line_override : absolute_line();
  n->line = static_cast<uint16_t>(line);
  return n;
}

parse_node *new_node_no_line() { return alloc_node(); }

// Fills the two child slots and leaves value null for the caller.
parse_node *make_branched_node(int kind, int type, parse_node *left, parse_node *right) {
  parse_node *n = new_node();
  n->kind = static_cast<uint16_t>(kind);
  n->type = static_cast<uint8_t>(type);
  n->left.expr = left;
  n->right.expr = right;
  return n;
}

// Moves blocks to the free list one at a time without returning memory. Any node pointer kept
// across this call will see its node overwritten by a later tree.
void free_tree() {
  // A pointer context left open holds nodes of this tree.
  drop_function_contexts();
  while (used_blocks) {
    node_block *b = used_blocks;
    used_blocks = b->next;
    b->next = free_blocks;
    free_blocks = b;
  }
  // With used_blocks now null, this forces the next alloc_node to fetch a block.
  used_in_block = NODES_PER_BLOCK;
  blocks_in_use = 0;
}

// Runs free_tree first so that blocks still in use reach the free list and are released by the
// same loop.
void release_tree() {
  free_tree();
  while (free_blocks) {
    node_block *b = free_blocks;
    free_blocks = b->next;
    std::free(b);
  }
  blocks_allocated = 0;
}

int tree_blocks_allocated() { return blocks_allocated; }
int tree_blocks_in_use() { return blocks_in_use; }

// --- node makers ----------------------------------------------------------------

parse_node *make_number_node(int32_t value) {
  parse_node *n = new_node();
  n->kind = NODE_NUMBER;
  // A constant 0 is typed mixed rather than int; binary_int_op applies the same rule to a folded
  // result.
  n->type = value == 0 ? TYPE_MIXED : TYPE_INT;
  n->value.number = value;
  return n;
}

parse_node *make_real_node(float value) {
  parse_node *n = new_node();
  n->kind = NODE_REAL;
  n->type = TYPE_FLOAT;
  n->value.real = value;
  return n;
}

parse_node *make_string_node(int string_index) {
  parse_node *n = new_node();
  n->kind = NODE_STRING;
  n->type = TYPE_STRING;
  n->value.number = string_index;
  return n;
}

parse_node *make_instr_node(int instr, int type) {
  parse_node *n = new_node();
  n->kind = NODE_INSTR;
  n->type = static_cast<uint8_t>(type);
  n->value.number = instr;
  return n;
}

parse_node *make_instr_byte_node(int instr, int byte, int type) {
  parse_node *n = new_node();
  n->kind = NODE_INSTR_BYTE;
  n->type = static_cast<uint8_t>(type);
  n->value.number = instr;
  // The operand is kept as a plain number in left. For locals this is the variable's number, which
  // insert_pop_value and optimize_loop_test read back from here.
  n->left.number = byte;
  return n;
}

parse_node *make_unary_node(int instr, parse_node *operand, int type) {
  parse_node *n = new_node();
  n->kind = NODE_UNARY;
  n->type = static_cast<uint8_t>(type);
  n->value.number = instr;
  n->right.expr = operand;
  return n;
}

parse_node *make_binary_node(int instr, parse_node *left, parse_node *right, int type) {
  parse_node *n = new_node();
  n->kind = NODE_BINARY;
  n->type = static_cast<uint8_t>(type);
  n->value.number = instr;
  n->left.expr = left;
  n->right.expr = right;
  return n;
}

// A missing side yields the other side unchanged, and two missing sides yield null, so callers can
// chain results that may have vanished. The pair takes the type of its right part, whose value is
// the value of the whole.
parse_node *make_pair_node(parse_node *left, parse_node *right) {
  if (!left) return right;
  if (!right) return left;
  parse_node *n = new_node_no_line();
  n->kind = NODE_PAIR;
  n->type = right->type;
  n->left.expr = left;
  n->right.expr = right;
  return n;
}

parse_node *make_return_node(parse_node *value) {
  parse_node *n = new_node();
  n->kind = NODE_RETURN;
  n->right.expr = value;
  return n;
}

parse_node *make_if_node(parse_node *cond, parse_node *then_part, parse_node *else_part) {
  parse_node *n = new_node();
  n->kind = NODE_IF;
  n->value.expr = cond;
  n->left.expr = then_part;
  n->right.expr = else_part;
  // Both parts are present for ?: and for if with else, and the type is kept only when they agree.
  // Without an else the type stays 0.
  if (then_part && else_part)
    n->type = then_part->type == else_part->type ? then_part->type : TYPE_MIXED;
  return n;
}

parse_node *make_loop_node(int loop_kind, parse_node *body, parse_node *step, parse_node *test) {
  parse_node *n = new_node();
  n->kind = NODE_LOOP;
  n->type = static_cast<uint8_t>(loop_kind);
  n->value.expr = body;
  n->left.expr = step;
  n->right.expr = test;
  return n;
}

parse_node *make_jump_node(int which) {
  parse_node *n = new_node();
  n->kind = NODE_JUMP;
  n->value.number = which;
  return n;
}

// Only the left operand decides on a link. In a || b || c the inner a || b is NODE_LAND_LOR and
// the outer node becomes NODE_BRANCH_LINK; in a && b || c the operators differ, so the outer node
// stays NODE_LAND_LOR.
parse_node *make_land_lor_node(int instr, parse_node *left, parse_node *right) {
  parse_node *n = new_node();
  n->kind = NODE_LAND_LOR;
  if (left && (left->kind == NODE_LAND_LOR || left->kind == NODE_BRANCH_LINK) &&
      left->value.number == instr)
    n->kind = NODE_BRANCH_LINK;
  n->value.number = instr;
  n->left.expr = left;
  n->right.expr = right;
  n->type = left && right && left->type == right->type ? left->type : TYPE_MIXED;
  return n;
}

// The kind of a list head is its element count, not a node_kind, so 0 here means empty rather than
// NODE_RETURN.
parse_node *new_list() {
  parse_node *n = new_node_no_line();
  n->kind = 0;
  return n;
}

// Elements are chained through right, and the head's left points at the last one, so appending
// needs no walk. After adding x and then y, the head has kind 2, its right is the element for x,
// that element's right is the one for y, and the head's left is also the one for y.
parse_node *list_append(parse_node *list, parse_node *expr, bool spread) {
  parse_node *e = new_node_no_line();
  e->value.expr = expr;
  e->type = spread ? ELEMENT_SPREAD : 0;
  if (list->kind == 0)
    list->right.expr = e;
  else
    list->left.expr->right.expr = e;
  list->left.expr = e;
  // The count stops at the largest the field holds: wrapping to 0 would
  // make the next element start the list again and drop all before it.
  // Whoever writes a count takes it from the elements themselves.
  if (list->kind != 0xffff) ++list->kind;
  return list;
}

parse_node *make_call_node(int instr, int index, parse_node *args, int type) {
  parse_node *n = new_node();
  n->kind = NODE_CALL;
  n->type = static_cast<uint8_t>(type);
  n->value.number = instr;
  n->left.number = index;
  n->right.expr = args;
  return n;
}

parse_node *make_inherited_call_node(int inherit, int index, parse_node *args, int type) {
  parse_node *n = new_node();
  n->kind = NODE_CALL_INHERITED;
  n->type = static_cast<uint8_t>(type);
  n->value.number = F_CALL_INHERITED;
  // The function index takes the low 16 bits and the inherit number the bits above: inherit 2 with
  // index 5 gives 0x20005.
  n->left.number = (index & 0xffff) | (inherit << 16);
  n->right.expr = args;
  return n;
}

// For an efun without a value the flag is set at first, as if the value were used;
// insert_pop_value clears it when the call turns out to be a statement.
parse_node *make_efun_node(int instr, parse_node *args, int type, bool novalue) {
  parse_node *n = new_node();
  n->kind = NODE_EFUN;
  n->type = static_cast<uint8_t>(novalue ? TYPE_VOID : type);
  n->value.number = instr | (novalue ? NOVALUE_USED_FLAG : 0);
  n->left.number = args ? args->kind : 0;
  n->right.expr = args;
  return n;
}

parse_node *make_aggregate_node(int instr, parse_node *elements, int type) {
  parse_node *n = new_node();
  n->kind = NODE_INSTR_WORD;
  n->type = static_cast<uint8_t>(type);
  n->value.number = instr;
  n->left.number = elements ? elements->kind : 0;
  n->right.expr = elements;
  return n;
}

// --- rewriting helpers ----------------------------------------------------------

parse_node *binary_int_op(parse_node *left, parse_node *right, int instr, const char *name) {
  (void)name;  // the operand type checks and their messages are the grammar's
  // Folding reuses the left node for the result, so it keeps that node's line; the right node is
  // just abandoned.
  if (is_number(left) && is_number(right)) {
    int32_t a = left->value.number, b = right->value.number, r = 0;
    uint32_t ua = static_cast<uint32_t>(a);
    switch (instr) {
      case F_MOD:
        if (b == 0) {
          compile_error("Modulo by zero constant");
          // The left constant stands in for the result so that parsing can go on after the error.
          return left;
        }
        // Any remainder by -1 is 0. Computing it directly would overflow for the smallest int,
        // which is undefined in C++.
        r = (b == -1) ? 0 : a % b;
        break;
      case F_AND:
        r = a & b;
        break;
      case F_OR:
        r = a | b;
        break;
      case F_XOR:
        r = a ^ b;
        break;
      case F_LSH:
        // The count is reduced to 0..31 because a shift by 32 or more is undefined; 1 << 33
        // therefore folds to 2. Shifting the unsigned copy avoids trouble with negative values.
        r = static_cast<int32_t>(ua << (b & 31));
        break;
      case F_RSH:
        r = a >> (b & 31);
        break;
      default:
        fatal("Unknown opcode in binary_int_op()\n");
    }
    left->value.number = r;
    left->type = r == 0 ? TYPE_MIXED : TYPE_INT;
    return left;
  }
  // A lone constant is moved to the right for the operators where order does not matter. %, << and
  // >> must keep their operands in place.
  if ((instr == F_AND || instr == F_OR || instr == F_XOR) && is_number(left)) {
    parse_node *t = left;
    left = right;
    right = t;
  }
  return make_binary_node(instr, left, right, TYPE_INT);
}

// With both bounds, low is the first operand and a binary node holds high and then value; without
// high, a single binary node holds low and value. The instruction is stored in the inner node too,
// and insert_pop_value reads it there.
parse_node *make_range_node(int instr, parse_node *value, parse_node *low, parse_node *high) {
  parse_node *n;
  if (high) {
    n = new_node();
    n->kind = NODE_TERNARY;
    n->left.expr = low;
    n->right.expr = make_binary_node(instr, high, value, value->type);
  } else {
    n = make_binary_node(instr, low, value, value->type);
  }
  n->type = value->type;
  n->value.number = instr;
  return n;
}

bool is_boolean(const parse_node *n) {
  if (!n) return false;
  if (n->kind == NODE_UNARY && n->value.number == F_NOT) return true;
  if (n->kind == NODE_BINARY && is_comparison(n->value.number)) return true;
  return n->kind == NODE_LAND_LOR || n->kind == NODE_BRANCH_LINK;
}

namespace {

// The elements of a list, each evaluated for effect.
parse_node *throw_away_list(parse_node *list) {
  parse_node *result = nullptr;
  if (!list) return nullptr;
  // Elements that leave nothing are skipped by make_pair_node, and the rest keep their source
  // order. The result is null when no element has an effect.
  for (parse_node *e = list->kind ? list->right.expr : nullptr; e; e = e->right.expr)
    result = make_pair_node(result, insert_pop_value(e->value.expr));
  return result;
}

}  // namespace

static parse_node *make_pop_node(parse_node *n);

namespace {
// Counts the insert_pop_value calls now active, including those made through throw_away_list.
int pop_value_depth = 0;
constexpr int MAX_POP_VALUE_DEPTH = 1000;
}  // namespace

// Strips work whose only use was the value and keeps the side effects. The result may be null, the
// same node changed, or another node, so the parent must store it. For f() + 1 the number vanishes
// and the addition goes with it, leaving the call under an F_POP.
parse_node *insert_pop_value(parse_node *n) {
  if (!n) return nullptr;
  // Such a node leaves no value on the stack, so adding a pop would remove something else.
  if (n->type == TYPE_NOVALUE) {
    n->type = TYPE_VOID;
    return n;
  }
  // Operands nest without bound (a + b + ... as a statement); this deep
  // down the value is computed and popped whole instead of being taken
  // apart further, so the walk cannot exhaust the stack.
  if (pop_value_depth >= MAX_POP_VALUE_DEPTH) return make_pop_node(n);
  // The destructor lowers the count on each of the many return paths below.
  struct depth_guard {
    depth_guard() { ++pop_value_depth; }
    ~depth_guard() { --pop_value_depth; }
  } guard;
  switch (n->kind) {
    case NODE_PAIR: {
      // Only the right part carries the pair's value; the left part is kept as it is.
      parse_node *r = insert_pop_value(n->right.expr);
      if (!r) return n->left.expr;
      n->right.expr = r;
      return n;
    }
    case NODE_INSTR_WORD:  // array and mapping literals
      return throw_away_list(n->right.expr);
    case NODE_BINARY:
      switch (n->value.number) {
        case F_EQ:
        case F_NE:
        case F_LT:
        case F_LE:
        case F_GT:
        case F_GE:
          compile_warning("Value of conditional expression is unused");
          [[fallthrough]];
        case F_INDEX:
        case F_RINDEX:
        case F_NE_RANGE:
        case F_RE_RANGE:
        case F_ADD:
        case F_SUBTRACT:
        case F_MULTIPLY:
        case F_DIVIDE:
        case F_MOD:
        case F_AND:
        case F_OR:
        case F_XOR:
        case F_LSH:
        case F_RSH:
          // The operator disappears and its operands remain as a pair, left before right. If
          // neither has an effect, the result is null.
          return make_pair_node(insert_pop_value(n->left.expr), insert_pop_value(n->right.expr));
        case F_ADD_EQ:
          // The void forms leave nothing on the stack, so no pop node is needed.
          n->value.number = F_VOID_ADD_EQ;
          return n;
        case F_ASSIGN: {
          // In an assignment the value is on the left and the target on the right. A plain local
          // target is folded into one instruction that carries the local's number as its byte.
          parse_node *target = n->right.expr;
          if (target && target->kind == NODE_INSTR_BYTE && target->value.number == F_LOCAL_LVALUE) {
            parse_node *u = new_node();
            u->kind = NODE_UNARY_BYTE;
            // new_node stamps the parser's present line, which may already be past the statement.
            u->line = n->line;
            u->value.number = F_VOID_ASSIGN_LOCAL;
            u->right.expr = n->left.expr;
            u->left.number = target->left.number;
            return u;
          }
          n->value.number = F_VOID_ASSIGN;
          return n;
        }
      }
      break;
    case NODE_UNARY:
      switch (n->value.number) {
        case F_PRE_INC:
        case F_POST_INC:
          // Once the value is unused, the prefix and postfix forms do the same thing.
          n->value.number = F_INC;
          return n;
        case F_PRE_DEC:
        case F_POST_DEC:
          n->value.number = F_DEC;
          return n;
        case F_NOT:
        case F_NEGATE:
        case F_COMPL:
          // These operators have no effect of their own, so only the operand matters.
          return insert_pop_value(n->right.expr);
      }
      break;
    case NODE_UNARY_BYTE:
      if (n->value.number == F_MEMBER) return insert_pop_value(n->right.expr);
      break;
    case NODE_INSTR_BYTE:
      // Reading a variable has no effect, so the whole node goes.
      if (n->value.number == F_LOCAL || n->value.number == F_GLOBAL ||
          n->value.number == F_TRANSFER_LOCAL)
        return nullptr;
      break;
    case NODE_PARAMETER:
    case NODE_NUMBER:
    case NODE_REAL:
    case NODE_STRING:
    case NODE_ANON_FUNC:
    case NODE_FUNCTION_CONSTRUCTOR:
      return nullptr;
    case NODE_TERNARY:
      if (n->right.expr && n->right.expr->kind == NODE_BINARY) {
        int instr = n->right.expr->value.number;
        // Selects opcodes by position and evenness, so it depends on the numbering of the range
        // instructions. A ternary that fails the test is computed whole and popped.
        if (instr >= F_NN_RANGE && instr <= F_NR_RANGE_LVALUE && (instr % 2) == 0) {
          parse_node *r = make_pair_node(insert_pop_value(n->left.expr),
                                         insert_pop_value(n->right.expr->left.expr));
          // Low, high and the ranged value follow in the order make_range_node laid them out.
          return make_pair_node(r, insert_pop_value(n->right.expr->right.expr));
        }
      }
      break;
    case NODE_IF:
      if (n->left.expr || n->right.expr) {  // ?: has both
        n->left.expr = insert_pop_value(n->left.expr);
        n->right.expr = insert_pop_value(n->right.expr);
        // A branch that vanishes leaves an if with one arm. With both gone, as in c ? 1 : 2, just
        // the condition is evaluated for effect.
        if (!n->left.expr && !n->right.expr) return insert_pop_value(n->value.expr);
        return n;
      }
      break;
    case NODE_EFUN:
      if (n->value.number & NOVALUE_USED_FLAG) {
        // Without the flag no 0 is pushed for the call, so there is nothing to pop.
        n->value.number &= ~NOVALUE_USED_FLAG;
        return n;
      }
      break;
  }
  return make_pop_node(n);
}

// True for the operators that insert_pop_value dissolves into their operands,
// dropping the errors they would raise.
static bool dissolved_by_pop(const parse_node *n) {
  // The binary operators here mirror the ones insert_pop_value takes apart; a change to one list
  // needs the same change in the other.
  switch (n->kind) {
    case NODE_BINARY:
      switch (n->value.number) {
        case F_EQ:
        case F_NE:
        case F_LT:
        case F_LE:
        case F_GT:
        case F_GE:
        case F_INDEX:
        case F_RINDEX:
        case F_NE_RANGE:
        case F_RE_RANGE:
        case F_ADD:
        case F_SUBTRACT:
        case F_MULTIPLY:
        case F_DIVIDE:
        case F_MOD:
        case F_AND:
        case F_OR:
        case F_XOR:
        case F_LSH:
        case F_RSH:
          return true;
      }
      return false;
    case NODE_UNARY:
      return n->value.number == F_NEGATE || n->value.number == F_COMPL;
    case NODE_UNARY_BYTE:
      return n->value.number == F_MEMBER;
    case NODE_TERNARY:
      // Covers more than the ranges that insert_pop_value splits; the other ternaries end under a
      // pop node by either route.
      return true;
    default:
      return false;
  }
}

// An operator that would dissolve is kept whole under a pop: a / b still performs the division,
// where insert_pop_value would keep only the effects of a and b.
parse_node *pop_evaluated_value(parse_node *n) {
  if (!n) return nullptr;
  if (n->type == TYPE_NOVALUE || !dissolved_by_pop(n)) return insert_pop_value(n);
  return make_pop_node(n);
}

static parse_node *make_pop_node(parse_node *n) {
  parse_node *p = new_node_no_line();
  p->kind = NODE_UNARY;
  // Takes the line of the popped expression, since the node was made without one.
  p->line = n->line;
  p->value.number = F_POP;
  p->right.expr = n;
  return p;
}

// Replaces common loop tests on a local variable with a single instruction, and returns the
// condition itself when no pattern fits. i < n with two locals and i < 10 are matched; 10 > i is
// not, because only F_LT with the local on the left is tried.
parse_node *optimize_loop_test(parse_node *c) {
  if (!c) return c;
  if (c->kind == NODE_BINARY && c->value.number == F_LT) {
    parse_node *a = c->left.expr, *b = c->right.expr;
    if (a && a->kind == NODE_INSTR_BYTE && a->value.number == F_LOCAL && b) {
      if (b->kind == NODE_INSTR_BYTE && b->value.number == F_LOCAL) {
        parse_node *n = new_node();
        n->kind = NODE_INSTR_TWO;
        n->line = c->line;
        n->value.number = F_LOOP_COND_LOCAL;
        n->left.number = a->left.number;
        n->right.number = b->left.number;
        return n;
      }
      if (b->kind == NODE_NUMBER) {
        parse_node *n = new_node();
        n->kind = NODE_INSTR_TWO;
        n->line = c->line;
        n->value.number = F_LOOP_COND_NUMBER;
        n->left.number = a->left.number;
        // The bound goes in as a full int, so no range check is needed.
        n->right.number = b->value.number;
        return n;
      }
    }
  } else if (c->kind == NODE_UNARY && c->value.number == F_POST_DEC) {
    // Handles while (i--) on a local: test and decrement become one F_WHILE_DEC carrying the
    // local's number.
    parse_node *lv = c->right.expr;
    if (lv && lv->kind == NODE_INSTR_BYTE && lv->value.number == F_LOCAL_LVALUE) {
      parse_node *n = make_instr_byte_node(F_WHILE_DEC, lv->left.number, TYPE_INT);
      n->line = c->line;
      return n;
    }
  }
  return c;
}

// True means only that the node is a number constant: a constant 0 also returns true, with *value
// set to 0, so callers must test the number. The value pointer may be null, and *value is left
// untouched when the result is false.
bool node_always_true(const parse_node *n, int32_t *value) {
  if (!is_number(n)) return false;
  if (value) *value = n->value.number;
  return true;
}
