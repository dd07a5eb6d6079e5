// Code generation: one walk over the parse tree of a function (or a global
// initialiser) emitting byte code, with forward branches patched in place,
// loop tests placed at the bottom with fused compare-and-branch
// instructions, switch tables after the switch body, and the address-to-line
// table kept as the code grows.
#include "compiler/generate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "compiler/compiler.h"
#include "compiler/icode.h"
#include "compiler/trees.h"
#include "bytecode/types.h"
#include "bytecode/instrs.h"

namespace {

// Limit on nested i_generate_node calls, counted in G.generate_depth; a deeper tree is refused
// with an error.
constexpr int MAX_GENERATE_DEPTH = 1000;

// The code generator's state for one compilation, reset in one place
// (i_initialize_parser).
struct generator_state {
  // Pending jumps of the innermost loop and switch.
  std::vector<int> break_list, continue_list, switch_break_list;
  // Number of foreach loops around the node being generated; a return emits one F_EXIT_FOREACH for
  // each of them.
  int foreach_depth = 0;
  // Number of bound arguments of the functional being generated. They take the first local slots,
  // so with 2 bound arguments parameter 0 is slot 2.
  int current_num_values = 0;
  // Line state (area 0 only).
  int line_being_generated = 0;
  // Bytes of the program area that the line table already covers; bytes after that belong to
  // line_being_generated until it changes.
  int last_size_generated = 0;
  bool initializer_used = false;
  // Switches compiled into the initialisation block: their code addresses
  // are moved with the block when it is appended to the code.
  std::vector<int> initializer_switches;
  // These two flags keep each error to one message per compilation, although its check runs again
  // for later trees and nodes.
  bool too_large_reported = false;
  bool too_deep_reported = false;
  int generate_depth = 0;
  // Label sets of the switches of the tree being generated.
  std::vector<std::vector<parse_node *>> label_sets;
  // Stack of indices into label_sets for the switches still being parsed, innermost last. Indices
  // stay valid when label_sets grows, which pointers would not.
  std::vector<int> open_label_sets;
};
generator_state G;

// The current position as a branch target: a pending combined push is closed
// first so that no target lies inside one.
int here() {
  end_pushes();
  return code_position();
}

// Operands that the byte code holds in one byte; a program that needs more
// is refused instead of being given wrong code.
void operand_byte(int v, const char *what) {
  if (v >= 0 && v <= 255) {
    ins_byte(v);
    return;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "Too many %s: %d does not fit in a byte operand (at most 255)",
                what, v);
  compile_error(buf);
  // The zero keeps the operand at its one-byte width, so positions stay consistent while the rest
  // of the tree is walked.
  ins_byte(0);
}

// A count in a short operand; a larger one would be cut and the instruction
// would take a different number of values than were pushed.
void operand_short(int v, const char *what) {
  if (v >= 0 && v <= 0xffff) {
    ins_short(v);
    return;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "Too many %s: %d does not fit in a short operand (at most 65535)",
                what, v);
  compile_error(buf);
  ins_short(0);
}

const char *byte_operand_name(int instr) {
  switch (instr) {
    case F_GLOBAL:
    case F_GLOBAL_LVALUE:
      return "global variables";
    case F_MEMBER:
    case F_MEMBER_LVALUE:
      return "class members";
    case F_NEW_CLASS:
    case F_NEW_EMPTY_CLASS:
      return "classes";
    default:
      return "local variables";
  }
}

void record_lines_upto(int size) {
  while (size > G.last_size_generated) {
    int n = std::min(255, size - G.last_size_generated);
    auto *p = static_cast<unsigned char *>(allocate_in_mem_block(A_LINENUMBERS, 3));
    p[0] = static_cast<unsigned char>(n);
    p[1] = static_cast<unsigned char>(G.line_being_generated & 0xff);
    p[2] = static_cast<unsigned char>((G.line_being_generated >> 8) & 0xff);
    G.last_size_generated += n;
  }
}

void switch_to_line(int line) {
  if (current_code_area != A_PROGRAM || line == 0 || line == G.line_being_generated) return;
  // Code emitted before the first line is recorded under line 0, so that the
  // table covers every byte in order.
  record_lines_upto(code_position());
  G.line_being_generated = line;
}

// A forward offset placeholder at the current position; returns its position.
int branch_placeholder(int instr) {
  // The position returned is that of the two-byte offset, not of the instruction, and
  // patch_forward measures from there.
  ins_instr(instr);
  int pos = code_position();
  ins_short(0);
  return pos;
}

// Stores the distance from the offset word to the target: a word at 10 with its target at 40 gets
// 30.
void patch_forward(int pos, int target) {
  if (target - pos > MAX_CODE_SIZE) return;  // the size check reports the program
  upd_short(pos, target - pos);
}

// The branch instruction must already be emitted. The distance is stored as a positive number
// counted back from the offset word, so a word at 50 with its target at 20 holds 30.
void emit_backward_offset(int target) {
  int pos = code_position();
  ins_short(pos - target);
}

void patch_list(std::vector<int> &list, int target) {
  for (int pos : list) patch_forward(pos, target);
  // Emptying the list keeps these positions from being patched a second time with another target.
  list.clear();
}

bool is_number_node(const parse_node *n, int32_t value) {
  return n && n->kind == NODE_NUMBER && n->value.number == value;
}

// Pushes the elements of a list; returns the count written and expands the
// spread arguments afterwards.
int generate_list(parse_node *list) {
  // The head of a list keeps its element count in kind, so a head with kind 0 is an empty list.
  if (!list || list->kind == 0) return 0;
  std::vector<int> spread_positions;
  int count = 0;
  for (parse_node *e = list->right.expr; e; e = e->right.expr) {
    i_generate_node(e->value.expr);
    if (e->type & ELEMENT_SPREAD) spread_positions.push_back(count);
    ++count;
  }
  // The operand is the distance from the top of the stack: for f(a, b..., c) the count is 3 and b
  // is at 1, giving 1. Going from the deepest spread upwards keeps the later distances right,
  // since expanding a value leaves those above it equally far from the top. The returned count is
  // that of the elements as written, before expansion.
  for (int at : spread_positions) {
    ins_instr(F_EXPAND_VARARGS);
    ins_byte(count - 1 - at);
  }
  return count;
}

void generate_number(int32_t v) {
  // Picks the shortest form: 0 to 255 may join a combined push, -255 to -1 is stored as its
  // magnitude in one byte (-7 becomes F_NBYTE 7), and anything else, such as 256, takes a full
  // integer.
  if (v >= 0 && v <= 255) {
    try_to_push(PUSH_NUMBER, v);
  } else if (v < 0 && v >= -255) {
    ins_instr(F_NBYTE);
    ins_byte(-v);
  } else {
    ins_instr(F_NUMBER);
    ins_int(v);
  }
}

void generate_string(int index) { try_to_push(PUSH_STRING, index); }

// A conditional forward branch taken when the condition is false (true when
// inverted); returns the position of its offset.
int if_branch(parse_node *cond, bool invert) {
  // A negation costs no instruction, it only flips the sense of the branch: !(a == b) ends up as
  // F_BRANCH_EQ, which jumps away when the two are equal.
  if (cond->kind == NODE_UNARY && cond->value.number == F_NOT)
    return if_branch(cond->right.expr, !invert);
  if (cond->kind == NODE_BINARY) {
    int instr = cond->value.number, branch = 0;
    // Only comparisons whose opposite has a fused branch are listed. Others, such as a plain <= or
    // an inverted <, leave branch at 0 and use the general zero test below.
    if (!invert) {
      if (instr == F_EQ)
        branch = F_BRANCH_NE;
      else if (instr == F_NE)
        branch = F_BRANCH_EQ;
      else if (instr == F_LT)
        branch = F_BRANCH_GE;
      else if (instr == F_GT)
        branch = F_BRANCH_LE;
    } else {
      if (instr == F_EQ)
        branch = F_BRANCH_EQ;
      else if (instr == F_NE)
        branch = F_BRANCH_NE;
      else if (instr == F_LE)
        branch = F_BRANCH_LE;
      else if (instr == F_GE)
        branch = F_BRANCH_GE;
    }
    if (branch) {
      // The comparison node itself does not pass through i_generate_node here, so its line has to
      // be set by hand.
      switch_to_line(cond->line);
      i_generate_node(cond->left.expr);
      i_generate_node(cond->right.expr);
      return branch_placeholder(branch);
    }
  }
  i_generate_node(cond);
  return branch_placeholder(invert ? F_BRANCH_WHEN_NON_ZERO : F_BRANCH_WHEN_ZERO);
}

// The backward test of a loop, branching to `start` while it holds.
void generate_loop_test(parse_node *test, int start) {
  // A loop without a test runs until something jumps out of it, so the branch back is
  // unconditional.
  if (!test) {
    ins_instr(F_BBRANCH);
    emit_backward_offset(start);
    return;
  }
  switch_to_line(test->line);
  // The node's own case emits the instruction and its two operands; the backward offset then
  // follows as the last operand.
  if (test->kind == NODE_INSTR_TWO) {  // loop_cond_local / loop_cond_number
    i_generate_node(test);
    emit_backward_offset(start);
    return;
  }
  if (test->kind == NODE_INSTR && test->value.number == F_NEXT_FOREACH) {
    ins_instr(F_NEXT_FOREACH);
    emit_backward_offset(start);
    return;
  }
  if (test->kind == NODE_INSTR_BYTE && test->value.number == F_WHILE_DEC) {
    ins_instr(F_WHILE_DEC);
    ins_byte(test->left.number);
    emit_backward_offset(start);
    return;
  }
  // x != 0 holds exactly when x is non-zero, so the comparison is dropped and x is tested itself.
  // The reduced test still goes through the checks below, so (a < b) != 0 becomes F_BBRANCH_LT.
  if (test->kind == NODE_BINARY && test->value.number == F_NE) {
    if (is_number_node(test->right.expr, 0))
      test = test->left.expr;
    else if (is_number_node(test->left.expr, 0))
      test = test->right.expr;
  }
  if (test->kind == NODE_UNARY && test->value.number == F_NOT) {
    i_generate_node(test->right.expr);
    ins_instr(F_BBRANCH_WHEN_ZERO);
    emit_backward_offset(start);
    return;
  }
  // A constant test needs no run-time check. Non-zero branches back unconditionally, and zero
  // emits nothing, so control falls out of the loop.
  if (test->kind == NODE_NUMBER) {
    if (test->value.number != 0) {
      ins_instr(F_BBRANCH);
      emit_backward_offset(start);
    }
    return;
  }
  if (test->kind == NODE_BINARY && test->value.number == F_LT) {
    i_generate_node(test->left.expr);
    i_generate_node(test->right.expr);
    ins_instr(F_BBRANCH_LT);
    emit_backward_offset(start);
    return;
  }
  i_generate_node(test);
  ins_instr(F_BBRANCH_WHEN_NON_ZERO);
  emit_backward_offset(start);
}

// Lays a loop out as an optional jump to the test, then body, step and test, with the test
// branching back to the body. One conditional branch per round is then enough.
void generate_loop(parse_node *n) {
  int kind = n->type;
  parse_node *body = n->value.expr, *step = n->left.expr, *test = n->right.expr;
  std::vector<int> saved_break, saved_continue;
  // The swaps park the jumps of the enclosing loop and leave empty lists for this one, so its
  // break and continue cannot be patched with the wrong target.
  saved_break.swap(G.break_list);
  saved_continue.swap(G.continue_list);
  int saved_depth = G.foreach_depth;
  if (kind == LOOP_FOREACH) ++G.foreach_depth;

  int forward = -1;
  // The first round must check the test, so control enters at the bottom. That jump is left out
  // when the body runs first anyway, or when the test is a constant that is not zero.
  if (kind != LOOP_TEST_LAST && !(test && test->kind == NODE_NUMBER && test->value.number != 0))
    forward = branch_placeholder(F_BRANCH);
  int start = here();
  i_generate_node(body);
  // A continue lands on the step, so the step still runs before the next test.
  patch_list(G.continue_list, here());
  i_generate_node(step);
  // The entry jump goes past the step, which must not run before the first round.
  if (forward >= 0) patch_forward(forward, here());
  generate_loop_test(test, start);
  patch_list(G.break_list, here());

  G.foreach_depth = saved_depth;
  G.break_list.swap(saved_break);
  G.continue_list.swap(saved_continue);
}

// Emits the operands of the chain with a branch between neighbours: a && b && c gives a, branch,
// b, branch, c. The branch positions are added to pending, and the caller points them all at the
// end of the chain, so the first deciding operand skips the rest.
void generate_land_lor_part(parse_node *n, std::vector<int> &pending) {
  // A chain a && b && ... links to the left without bound; walk its spine
  // without recursion, innermost link first.
  std::vector<parse_node *> spine{n};
  while (spine.back()->kind == NODE_BRANCH_LINK) spine.push_back(spine.back()->left.expr);
  i_generate_node(spine.back()->left.expr);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    pending.push_back(branch_placeholder((*it)->value.number));
    i_generate_node((*it)->right.expr);
  }
}

// With an else part, the false branch goes to the else code and the jump over that code takes its
// place in pos. The last line then patches whichever of the two is still open.
void generate_if(parse_node *n) {
  int pos = if_branch(n->value.expr, false);
  i_generate_node(n->left.expr);
  if (n->right.expr) {
    int over = branch_placeholder(F_BRANCH);
    patch_forward(pos, here());
    i_generate_node(n->right.expr);
    pos = over;
  }
  patch_forward(pos, here());
}

bool foreach_target_is_global(const parse_node *t) {
  return t && (t->value.number == F_GLOBAL_LVALUE || t->value.number == F_GLOBAL);
}

// Emits only the start of the iteration: the collection, then F_FOREACH with a flags byte and one
// index byte per loop variable. The second index is present only when FOREACH_MAPPING is set, and
// the flags tell whether an index means a global variable or a local slot.
void generate_foreach_head(parse_node *n) {
  i_generate_node(n->value.expr);
  parse_node *first = n->left.expr, *second = n->right.expr;
  int flags = 0;
  if (second) flags |= FOREACH_MAPPING;
  if (foreach_target_is_global(first)) flags |= FOREACH_LEFT_GLOBAL;
  if (second && foreach_target_is_global(second)) flags |= FOREACH_RIGHT_GLOBAL;
  ins_instr(F_FOREACH);
  ins_byte(flags);
  operand_byte(first ? first->left.number : 0,
               foreach_target_is_global(first) ? "global variables" : "local variables");
  if (second)
    operand_byte(second->left.number,
                 foreach_target_is_global(second) ? "global variables" : "local variables");
}

// Emits the tested value, F_SWITCH, a kind byte and three words (table start, table end, default),
// then the body, a jump over the table and the table itself. The kind and the words are filled in
// later, since they depend on code that comes after them.
void generate_switch(parse_node *n) {
  i_generate_node(n->left.expr);
  ins_instr(F_SWITCH);
  int kind_pos = code_position();
  ins_byte(0);
  int words = code_position();
  ins_short(0);  // table start
  ins_short(0);  // table end
  ins_short(0);  // default
  // Address of the F_SWITCH instruction itself. i_generate___INIT finds the kind at offset 1 and
  // the words at offsets 2, 4 and 6 from it.
  int switch_pos = kind_pos - 1;

  std::vector<int> saved;
  // Only the break list of switches is set aside, so a continue inside the body still belongs to
  // the enclosing loop.
  saved.swap(G.switch_break_list);
  // Generating the body stores the code address of each label it reaches in that label's
  // left.number, so the table can only be written afterwards.
  i_generate_node(n->right.expr);

  std::vector<parse_node *> &labels = G.label_sets[static_cast<std::size_t>(n->value.number)];
  int deflt = -1;
  for (parse_node *l : labels)
    if (l->kind == NODE_DEFAULT) deflt = l->left.number;
  int after_body = here();
  // Without a default label an unmatched value goes to the jump emitted next, and so past the
  // table.
  upd_short(words + 4, deflt >= 0 ? deflt : after_body);
  // Control that runs off the end of the body would otherwise execute the table as code.
  int last_branch = branch_placeholder(F_BRANCH);

  int table_start = here();
  upd_short(words, table_start);
  int kind = 0;
  std::vector<parse_node *> cases;
  for (parse_node *l : labels)
    if (l->kind != NODE_DEFAULT) cases.push_back(l);

  // A direct table holds one address per case and then the lowest case value as a full integer:
  // cases 3, 4, 5 give three addresses followed by 3. This relies on prepare_cases having sorted
  // the labels and found no gaps.
  if (n->kind == NODE_SWITCH_DIRECT) {
    for (parse_node *l : cases) ins_short(l->left.number);
    ins_int(cases.empty() ? 0 : cases.front()->right.number);
    kind = static_cast<int>(SWITCH_DIRECT);
  } else {
    // An entry is a four-byte key and a two-byte word. A range takes two: case 1..5 is stored as
    // (1, SWITCH_RANGE_MARK) and (5, address).
    int entries = 0;
    for (parse_node *l : cases) entries += (l->type & CASE_IS_RANGE) ? 2 : 1;
    if (entries > MAX_SWITCH_TABLE_ENTRIES) {
      char buf[128];
      std::snprintf(buf, sizeof buf,
                    "Too many case labels in switch: %d table entries (at most %d)", entries,
                    MAX_SWITCH_TABLE_ENTRIES);
      compile_error(buf);
    }
    int depth = switch_search_depth(entries);
    if (depth < 0) depth = 0;
    for (parse_node *l : cases) {
      if (n->kind == NODE_SWITCH_STRINGS) {
        // A case in a string switch that is not a string label gets key 0. String keys come from
        // the same function that prepare_cases sorted by, so the table is in key order.
        int32_t key =
            l->kind == NODE_CASE_STRING ? string_switch_key(prog_string_at(l->right.number)) : 0;
        ins_int(key);
        ins_short(l->left.number);
      } else if (l->type & CASE_IS_RANGE) {
        ins_int(l->right.number);
        ins_short(static_cast<int>(SWITCH_RANGE_MARK));
        ins_int(l->value.number);
        ins_short(l->left.number);
      } else {
        ins_int(l->right.number);
        ins_short(l->left.number);
      }
    }
    if (n->kind == NODE_SWITCH_STRINGS) {
      kind = static_cast<int>(switch_kind_string(depth));
      // Only addresses in the program area are final here. A string switch in the initialisation
      // block is entered in A_PATCH by i_generate___INIT once the block has its place.
      if (current_code_area == A_PROGRAM) {
        auto *p = static_cast<uint16_t *>(allocate_in_mem_block(A_PATCH, sizeof(uint16_t)));
        *p = static_cast<uint16_t>(switch_pos);
      }
    } else {
      kind = static_cast<int>(switch_kind_int(depth));
    }
  }
  upd_byte(kind_pos, kind);
  if (current_code_area == A_INITIALIZER) G.initializer_switches.push_back(switch_pos);
  int end = here();
  // The end of the table is also where the jump over it and the breaks of this switch land.
  upd_short(words + 2, end);
  patch_forward(last_branch, end);
  patch_list(G.switch_break_list, end);
  G.switch_break_list.swap(saved);
}

// The node's number packs the kind into its low eight bits and the operand above them. Bound
// arguments are gathered into one array before the constructor; without any, a 0 is pushed in its
// place, so the constructor finds one value either way.
void generate_function_constructor(parse_node *n) {
  int kind = n->value.number & 0xff;
  int operand = n->value.number >> FUNCTION_CONSTRUCTOR_SHIFT;
  parse_node *args = n->right.expr;
  int nargs = args ? args->kind : 0;
  if (nargs) {
    int written = generate_list(args);
    ins_instr(F_AGGREGATE);
    operand_short(written, "bound arguments");
  } else {
    try_to_push(PUSH_NUMBER, 0);
  }
  ins_instr(F_FUNCTION_CONSTRUCTOR);
  ins_byte(kind);
  switch (kind & static_cast<int>(FP_MASK)) {
    case FP_LOCAL:
    case FP_SIMUL:
    case FP_EFUN:
      ins_short(operand);
      break;
    case FP_FUNCTIONAL: {
      ins_byte(operand);  // parameter count
      int len_pos = code_position();
      ins_short(0);
      int saved_values = G.current_num_values;
      // Inside the functional, parameters are numbered after the bound arguments. The old value is
      // restored afterwards because functionals can nest.
      G.current_num_values = nargs;
      i_generate_node(n->left.expr);
      ins_instr(F_RETURN);
      G.current_num_values = saved_values;
      // The length counts the bytes after the length word: with the word at 20 and the code ending
      // at 40 it is 18.
      upd_short(len_pos, here() - (len_pos + 2));
      break;
    }
    default:
      fatal("Unknown node %i in i_generate_node.\n", n->kind);
  }
}

void generate_anonymous_function(parse_node *n) {
  int params = n->value.number & 0xffff;
  int kind = static_cast<int>(FP_ANONYMOUS) |
             ((n->value.number & ANON_USES_GLOBALS) ? static_cast<int>(FP_NOT_BINDABLE) : 0);
  ins_instr(F_FUNCTION_CONSTRUCTOR);
  ins_byte(kind);
  ins_byte(params);
  ins_byte(n->left.number);
  int len_pos = code_position();
  ins_short(0);
  // The body is a function of its own, so the surrounding loops and switches are hidden from it:
  // its jumps must not be patched into them, and a return inside it must leave only the foreach
  // loops it opened itself. Its parameters start at slot 0.
  int saved_depth = G.foreach_depth, saved_values = G.current_num_values;
  std::vector<int> saved_break, saved_continue, saved_switch;
  saved_break.swap(G.break_list);
  saved_continue.swap(G.continue_list);
  saved_switch.swap(G.switch_break_list);
  G.foreach_depth = 0;
  G.current_num_values = 0;
  i_generate_node(n->right.expr);
  G.foreach_depth = saved_depth;
  G.current_num_values = saved_values;
  G.break_list.swap(saved_break);
  G.continue_list.swap(saved_continue);
  G.switch_break_list.swap(saved_switch);
  upd_short(len_pos, here() - (len_pos + 2));
}

void generate_efun(parse_node *n) {
  int instr = n->value.number & ~NOVALUE_USED_FLAG;
  int written = generate_list(n->right.expr);
  // An argument list, when present, decides the count; otherwise the node carries it in
  // left.number.
  int nargs = n->right.expr ? written : n->left.number;
  // The call is written byte by byte below, so a pending combined push has to be finished before
  // it.
  end_pushes();
  if (nargs > 255) {
    operand_byte(nargs, "arguments");
    return;
  }
  unsigned char buf[MAX_EFUN_CALL_SIZE];
  std::size_t len = encode_efun_call(buf, instr, nargs, instrs[instr].max_arg);
  for (std::size_t i = 0; i < len; ++i) ins_byte(buf[i]);
  // The flag marks a call that leaves no value although the surrounding expression uses one, so a
  // 0 is pushed in its place.
  if (n->value.number & NOVALUE_USED_FLAG) try_to_push(PUSH_NUMBER, 0);
}

void check_code_size() {
  if (G.too_large_reported) return;
  // Both areas count, because i_generate___INIT appends the initialisation block to the program
  // code.
  if (mem_block[A_PROGRAM].current_size + mem_block[A_INITIALIZER].current_size >
      static_cast<std::size_t>(MAX_CODE_SIZE)) {
    G.too_large_reported = true;
    char buf[128];
    std::snprintf(buf, sizeof buf, "Program too large: more than %d bytes of code", MAX_CODE_SIZE);
    compile_error(buf);
  }
}

}  // namespace

// Emits the code of one node, operands first where the instruction takes them from the stack. A
// null node emits nothing, so callers can pass optional parts such as a loop step unchecked.
void i_generate_node(parse_node *n) {
  if (!n) return;
  // Operator chains such as a + b + ... nest to the left without bound;
  // refuse them before the walk exhausts the stack.
  struct depth_guard {
    depth_guard() { ++G.generate_depth; }
    ~depth_guard() { --G.generate_depth; }
  } guard;
  if (G.generate_depth > MAX_GENERATE_DEPTH) {
    if (!G.too_deep_reported) compile_error("Expression too deeply nested");
    G.too_deep_reported = true;
    return;
  }
  // A pair only strings statements together and emits no code itself; the statements set their own
  // lines.
  if (n->line && n->kind != NODE_PAIR) switch_to_line(n->line);
  switch (n->kind) {
    case NODE_RETURN:
      // The enclosing foreach loops are closed before the return value is computed: a return
      // inside two nested loops emits two F_EXIT_FOREACH.
      for (int i = 0; i < G.foreach_depth; ++i) ins_instr(F_EXIT_FOREACH);
      if (n->right.expr) {
        i_generate_node(n->right.expr);
        ins_instr(F_RETURN);
      } else {
        ins_instr(F_RETURN_ZERO);
      }
      break;
    case NODE_PAIR: {
      // Statement lists grow to the left; walk that spine without recursion
      // so that long functions cannot exhaust the stack.
      std::vector<parse_node *> rights;
      parse_node *p = n;
      // The right sides are collected from last to first and replayed in reverse: for ((a, b), c)
      // rights holds c, b and p ends at a, so the code comes out as a, b, c.
      while (p && p->kind == NODE_PAIR) {
        rights.push_back(p->right.expr);
        p = p->left.expr;
      }
      i_generate_node(p);
      for (auto it = rights.rbegin(); it != rights.rend(); ++it) i_generate_node(*it);
      break;
    }
    case NODE_INSTR:
      ins_instr(n->value.number);
      break;
    case NODE_INSTR_BYTE:
      // Reads of locals and globals go through try_to_push so that neighbouring pushes can be
      // combined; other instructions are written out directly.
      if (n->value.number == F_LOCAL)
        try_to_push(PUSH_LOCAL, n->left.number);
      else if (n->value.number == F_GLOBAL)
        try_to_push(PUSH_GLOBAL, n->left.number);
      else {
        ins_instr(n->value.number);
        operand_byte(n->left.number, byte_operand_name(n->value.number));
      }
      break;
    case NODE_INSTR_TWO:
      ins_instr(n->value.number);
      ins_byte(n->left.number);
      // The second operand is a one-byte local slot for F_LOOP_COND_LOCAL and a full integer
      // otherwise.
      if (n->value.number == F_LOOP_COND_LOCAL)
        ins_byte(n->right.number);
      else
        ins_int(n->right.number);
      break;
    case NODE_UNARY:
      i_generate_node(n->right.expr);
      ins_instr(n->value.number);
      break;
    case NODE_UNARY_BYTE:
      i_generate_node(n->right.expr);
      ins_instr(n->value.number);
      operand_byte(n->left.number, byte_operand_name(n->value.number));
      break;
    case NODE_BINARY:
      i_generate_node(n->left.expr);
      i_generate_node(n->right.expr);
      ins_instr(n->value.number);
      break;
    case NODE_BINARY_BYTE:
      i_generate_node(n->left.expr);
      i_generate_node(n->right.expr);
      ins_instr(n->value.number);
      ins_byte(n->type);
      break;
    case NODE_TERNARY:
      // The second and third operands hang off the right node, which also carries the instruction.
      i_generate_node(n->left.expr);
      i_generate_node(n->right.expr->left.expr);
      i_generate_node(n->right.expr->right.expr);
      ins_instr(n->right.expr->value.number);
      break;
    case NODE_TERNARY_BYTE:
      // No instruction is emitted here: the right node is generated as a node of its own and has
      // to supply it.
      i_generate_node(n->left.expr);
      i_generate_node(n->right.expr);
      break;
    // The target is not known yet, so the position is queued for the innermost loop or switch,
    // which patches it at its end or, for continue, at its step.
    case NODE_JUMP: {
      int pos = branch_placeholder(F_BRANCH);
      if (n->value.number == JUMP_BREAK)
        G.break_list.push_back(pos);
      else if (n->value.number == JUMP_CONTINUE)
        G.continue_list.push_back(pos);
      else
        G.switch_break_list.push_back(pos);
      break;
    }
    case NODE_LOOP:
      generate_loop(n);
      break;
    case NODE_INSTR_WORD: {
      int written = generate_list(n->right.expr);
      ins_instr(n->value.number);
      if (n->right.expr)
        operand_short(written, "elements");
      else
        ins_short(n->left.number);
      break;
    }
    case NODE_CALL: {
      int written = generate_list(n->right.expr);
      ins_instr(n->value.number);
      ins_short(n->left.number);
      operand_byte(written, "arguments");
      break;
    }
    case NODE_CALL_INHERITED: {
      int written = generate_list(n->right.expr);
      ins_instr(F_CALL_INHERITED);
      // The number packs the inherit into the upper 16 bits and the function index into the lower
      // 16: 0x20005 is function 5 of inherit 2.
      operand_byte(n->left.number >> 16, "inherits");
      ins_short(n->left.number & 0xffff);
      operand_byte(written, "arguments");
      break;
    }
    case NODE_LAND_LOR:
    case NODE_BRANCH_LINK: {
      std::vector<int> pending;
      generate_land_lor_part(n, pending);
      int end = here();
      for (int pos : pending) patch_forward(pos, end);
      break;
    }
    case NODE_FOREACH:
      generate_foreach_head(n);
      break;
    case NODE_LVALUE_EFUN:
      // The call runs first; then each lvalue in the list is generated and assigned in turn, in
      // list order.
      i_generate_node(n->left.expr);
      for (parse_node *e = n->right.expr && n->right.expr->kind ? n->right.expr->right.expr
                                                                : nullptr;
           e; e = e->right.expr) {
        i_generate_node(e->value.expr);
        ins_instr(F_VOID_ASSIGN);
      }
      break;
    case NODE_SWITCH_RANGES:
    case NODE_SWITCH_STRINGS:
    case NODE_SWITCH_DIRECT:
    case NODE_SWITCH_NUMBERS:
      generate_switch(n);
      break;
    case NODE_CASE_NUMBER:
    case NODE_CASE_STRING:
    case NODE_DEFAULT:
      // A label emits no code, it only notes its address for generate_switch. Using here() also
      // ends a pending combined push, so the switch cannot jump into the middle of one.
      n->left.number = here();
      break;
    case NODE_IF:
      generate_if(n);
      break;
    case NODE_PARAMETER:
      try_to_push(PUSH_LOCAL, G.current_num_values + n->value.number);
      break;
    case NODE_PARAMETER_LVALUE:
      ins_instr(F_LOCAL_LVALUE);
      ins_byte(G.current_num_values + n->value.number);
      break;
    case NODE_EFUN:
      generate_efun(n);
      break;
    case NODE_ANON_FUNC:
      generate_anonymous_function(n);
      break;
    case NODE_REAL:
      ins_instr(F_REAL);
      ins_real(n->value.real);
      break;
    case NODE_NUMBER:
      generate_number(n->value.number);
      break;
    case NODE_STRING:
      generate_string(n->value.number);
      break;
    case NODE_FUNCTION_CONSTRUCTOR:
      generate_function_constructor(n);
      break;
    case NODE_CATCH: {
      int pos = branch_placeholder(F_CATCH);
      i_generate_node(n->right.expr);
      ins_instr(F_END_CATCH);
      // The offset of F_CATCH leads past F_END_CATCH, to the code that follows the whole
      // expression.
      patch_forward(pos, here());
      break;
    }
    case NODE_TIME_EXPRESSION:
      ins_instr(F_TIME_EXPRESSION);
      i_generate_node(n->right.expr);
      ins_instr(F_END_TIME_EXPRESSION);
      break;
    default:
      fatal("Unknown node %i in i_generate_node.\n", n->kind);
  }
}

void i_initialize_parser() {
  G = generator_state{};
  current_code_area = A_PROGRAM;
  reset_pushes();
}

// Optional receiver of the same trees for the translation to C. While it is null, only byte code
// is produced.
const c_translator_hooks *c_translator = nullptr;

// Takes the set number that prepare_cases stores in the switch node. The reference holds only
// until another set is pushed or generate_tree clears the sets.
const std::vector<parse_node *> &switch_label_set(int n) {
  return G.label_sets[static_cast<std::size_t>(n)];
}

namespace {

enum class tree_kind { other, function, initializer };

// Returns the address where the tree's code starts. After a parse error nothing is generated, but
// the tree is still released.
int generate_tree(parse_node *tree, tree_kind kind, const char *name) {
  int start = here();
  if (num_parse_error == 0) {
    i_generate_node(tree);
    end_pushes();
    check_code_size();
  }
  // The translator reads the tree and its label sets, so it has to run before both are dropped
  // below.
  if (c_translator && num_parse_error == 0) {
    if (kind == tree_kind::function)
      c_translator->function(tree, name ? name : "");
    else if (kind == tree_kind::initializer)
      c_translator->initializer(tree);
  }
  free_tree();
  // An open set belongs to a switch whose parsing has not finished, and clearing it would lose the
  // labels collected so far.
  if (G.open_label_sets.empty()) G.label_sets.clear();
  return start;
}

}  // namespace

int generate(parse_node *tree) { return generate_tree(tree, tree_kind::other, nullptr); }

int generate_function(parse_node *tree, int num_locals, const char *name) {
  (void)num_locals;  // the peephole pass that would use it is not offered
  return generate_tree(tree, tree_kind::function, name);
}

// Code goes to the initialisation block in the order of the calls, and the caller's area is
// restored afterwards so that generation can resume there.
void generate_initializer(parse_node *tree) {
  int saved = current_code_area;
  switch_to_block(A_INITIALIZER);
  G.initializer_used = true;
  generate_tree(tree, tree_kind::initializer, nullptr);
  switch_to_block(saved);
}

// Puts a call without arguments into the initialisation block and pops its result. Because the
// block runs in order, the inherited initialiser runs before the variable initialisers added after
// this call.
void i_generate_inherited_init_call(int inherit, int function_index) {
  int saved = current_code_area;
  switch_to_block(A_INITIALIZER);
  G.initializer_used = true;
  ins_instr(F_CALL_INHERITED);
  operand_byte(inherit, "inherits");
  ins_short(function_index);
  ins_byte(0);
  ins_instr(F_POP);
  end_pushes();
  switch_to_block(saved);
  if (c_translator && num_parse_error == 0) c_translator->inherited_init(inherit, function_index);
}

bool have_initializers() { return G.initializer_used; }

// Ends the initialisation block with a return, appends it to the program code and returns its
// start address. Branches inside the block are relative and survive the move, but the addresses in
// switches count from the start of the block and must be raised by start.
int i_generate___INIT() {
  end_pushes();
  int saved = current_code_area;
  switch_to_block(A_INITIALIZER);
  ins_instr(F_RETURN_ZERO);
  end_pushes();
  switch_to_block(A_PROGRAM);
  int start = code_position();
  std::size_t n = mem_block[A_INITIALIZER].current_size;
  if (n) {
    void *dst = allocate_in_mem_block(A_PROGRAM, n);
    std::memcpy(dst, mem_block[A_INITIALIZER].block, n);
  }
  mem_block[A_INITIALIZER].current_size = 0;
  // Fetched only after the allocation above, which may have moved the program area.
  unsigned char *code = mem_block[A_PROGRAM].block;
  for (int pos : G.initializer_switches) {
    unsigned char *sw = code + start + pos;
    unsigned kind = sw[1];
    // Read before the words are raised, so both are still relative to the block and start is added
    // when the table is located.
    int ts = static_cast<int>(get_word(sw + 2)), te = static_cast<int>(get_word(sw + 4));
    for (int w = 2; w <= 6; w += 2)
      put_word(sw + w, get_word(sw + w) + static_cast<unsigned>(start));
    unsigned char *table = code + start + ts;
    if (switch_is_direct(kind)) {
      // The last four bytes of a direct table are the lowest case value, not addresses. With three
      // cases the table has 10 bytes, so at takes 0, 2 and 4 and stops there.
      for (int at = 0; at + 4 < te - ts; at += 2)
        if (get_word(table + at) != SWITCH_NO_CASE)
          put_word(table + at, get_word(table + at) + static_cast<unsigned>(start));
    } else {
      // Only the word after the key is an address. The first entry of a range holds the mark
      // there, which has to stay as it is.
      for (int at = 0; at + 6 <= te - ts; at += 6)
        if (get_word(table + at + 4) != SWITCH_RANGE_MARK)
          put_word(table + at + 4, get_word(table + at + 4) + static_cast<unsigned>(start));
      if (!switch_is_int(kind)) {
        auto *p = static_cast<uint16_t *>(allocate_in_mem_block(A_PATCH, sizeof(uint16_t)));
        *p = static_cast<uint16_t>(start + pos);
      }
    }
  }
  G.initializer_switches.clear();
  switch_to_block(saved);
  check_code_size();
  return start;
}

// Closes the line table by charging the bytes since the last line change to the current line. Code
// added after this call would have no entry.
void i_generate_final_program(int flag) {
  (void)flag;
  end_pushes();
  record_lines_upto(static_cast<int>(mem_block[A_PROGRAM].current_size));
}

// --- case labels ------------------------------------------------------------------

void push_switch_labels() {
  G.label_sets.emplace_back();
  G.open_label_sets.push_back(static_cast<int>(G.label_sets.size()) - 1);
}

namespace {

parse_node *add_label(parse_node *l) {
  if (G.open_label_sets.empty()) push_switch_labels();
  G.label_sets[static_cast<std::size_t>(G.open_label_sets.back())].push_back(l);
  return l;
}

// "file:line", or "line N" when the line is in no known file.
std::string label_location(int abs_line) {
  int seen = 0;
  std::size_t pairs = mem_block[A_FILE_INFO].current_size / (2 * sizeof(uint16_t));
  auto *ft = reinterpret_cast<uint16_t *>(mem_block[A_FILE_INFO].block);
  std::vector<std::pair<int, int>> lines_before;  // file id, lines of its earlier runs
  for (std::size_t i = 0; i < pairs; ++i) {
    int lines = ft[2 * i], id = ft[2 * i + 1];
    auto it = std::find_if(lines_before.begin(), lines_before.end(),
                           [id](const std::pair<int, int> &e) { return e.first == id; });
    int before = it != lines_before.end() ? it->second : 0;
    if (abs_line <= seen + lines) {
      // File ids start at 1, one above the index of the name in the string table.
      const char *name = id >= 1 ? prog_string_at(id - 1) : nullptr;
      if (name) return std::string(name) + ":" + std::to_string(before + abs_line - seen);
      break;
    }
    if (it != lines_before.end())
      it->second += lines;
    else
      lines_before.emplace_back(id, lines);
    seen += lines;
  }
  return "line " + std::to_string(abs_line);
}

int64_t label_low(const parse_node *l) {
  if (l->kind == NODE_CASE_STRING) return string_switch_key(prog_string_at(l->right.number));
  return l->right.number;
}

// The last value a label covers; for anything but a range this is the same as label_low.
int64_t label_high(const parse_node *l) {
  if (l->kind == NODE_CASE_NUMBER && (l->type & CASE_IS_RANGE)) return l->value.number;
  return label_low(l);
}

}  // namespace

parse_node *make_case_number_label(int value) {
  parse_node *n = new_node();
  n->kind = NODE_CASE_NUMBER;
  n->right.number = value;
  return add_label(n);
}

parse_node *make_case_range_label(int low, int high) {
  // An empty range adds no label and returns null, which the caller has to handle. Equal bounds
  // are accepted and cover one value.
  if (high < low) return nullptr;
  parse_node *n = new_node();
  n->kind = NODE_CASE_NUMBER;
  n->type = CASE_IS_RANGE;
  n->right.number = low;
  n->value.number = high;
  return add_label(n);
}

parse_node *make_case_string_label(int string_index) {
  parse_node *n = new_node();
  n->kind = NODE_CASE_STRING;
  n->right.number = string_index;
  return add_label(n);
}

parse_node *make_default_label() {
  parse_node *n = new_node();
  n->kind = NODE_DEFAULT;
  return add_label(n);
}

// Called once the body is parsed: closes the innermost label set, sorts and checks it, and builds
// the switch node with the table form that fits. generate_switch relies on the order made here.
parse_node *prepare_cases(parse_node *tested, parse_node *body, bool is_string, bool has_ranges) {
  if (G.open_label_sets.empty()) push_switch_labels();
  int set = G.open_label_sets.back();
  G.open_label_sets.pop_back();
  std::vector<parse_node *> &labels = G.label_sets[static_cast<std::size_t>(set)];
  // Default labels go first and compare equal among themselves; the rest are ordered by their
  // lowest value or string key.
  std::stable_sort(labels.begin(), labels.end(), [](const parse_node *a, const parse_node *b) {
    bool da = a->kind == NODE_DEFAULT, db = b->kind == NODE_DEFAULT;
    if (da != db) return da;
    if (da) return false;
    return label_low(a) < label_low(b);
  });
  // Two labels that share values can never both be reached.
  const parse_node *prev = nullptr;
  for (const parse_node *l : labels) {
    if (l->kind == NODE_DEFAULT) continue;
    // Comparing neighbours is enough, since in sorted order any overlap makes at least one
    // adjacent pair overlap: 4 after 1..5 is caught because 4 <= 5.
    if (prev && label_low(l) <= label_high(prev)) {
      std::string msg = "Overlapping cases: " + label_location(prev->line) + " and " +
                        label_location(l->line) + ".";
      compile_error(msg.c_str());
    }
    prev = l;
  }
  parse_node *n = new_node();
  n->left.expr = tested;
  n->right.expr = body;
  n->value.number = set;
  if (is_string) {
    n->kind = NODE_SWITCH_STRINGS;
  } else if (has_ranges) {
    n->kind = NODE_SWITCH_RANGES;
  } else {
    n->kind = NODE_SWITCH_NUMBERS;
    bool any = false, consecutive = true;
    // Kept in 64 bits, because the value after the largest 32-bit case label would overflow an
    // int.
    int64_t expect = 0;
    for (const parse_node *l : labels) {
      if (l->kind == NODE_DEFAULT) continue;
      if (any && l->right.number != expect) consecutive = false;
      any = true;
      expect = static_cast<int64_t>(l->right.number) + 1;
    }
    // Cases 3, 4, 5 can be indexed directly, while 3, 5 need a search. A switch with no cases
    // besides default keeps the searched form.
    if (any && consecutive) n->kind = NODE_SWITCH_DIRECT;
  }
  return n;
}
