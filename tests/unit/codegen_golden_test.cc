// Code generation golden tests: parse trees as the grammar builds them are
// compiled into a program and disassembled; each listing is compared with a
// hand-derived expected listing in tests/unit/golden/<case>.txt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "compiler/generate.h"
#include "compiler/program.h"
#include "compiler/trees.h"
#include "bytecode/types.h"
#include "interpreter/disassembler.h"
#include "bytecode/instrs.h"
#include "values/stralloc.h"
#include "golden.h"

namespace {

// --- a small tree-building vocabulary -------------------------------------------
parse_node *num(int v) { return make_number_node(v); }
parse_node *real(float v) { return make_real_node(v); }
// Yields an index into the strings of the program being compiled, so a unit must already exist.
// String nodes and string case labels take this index, not the text.
int sidx(const char *s) { return store_prog_string(make_shared_string(s)); }
parse_node *str(const char *s) { return make_string_node(sidx(s)); }
parse_node *local(int n) { return make_instr_byte_node(F_LOCAL, n, TYPE_MIXED); }
parse_node *local_lv(int n) { return make_instr_byte_node(F_LOCAL_LVALUE, n, TYPE_MIXED); }
parse_node *global(int n) { return make_instr_byte_node(F_GLOBAL, n, TYPE_MIXED); }
parse_node *global_lv(int n) { return make_instr_byte_node(F_GLOBAL_LVALUE, n, TYPE_MIXED); }
// Operands are passed on in the order given, which is not always source order: for indexing, the
// index comes first and the container second.
parse_node *bin(int instr, parse_node *a, parse_node *b) {
  return make_binary_node(instr, a, b, TYPE_MIXED);
}
// Swaps its arguments: the node holds the value as first operand and the lvalue as second.
parse_node *assign(parse_node *lv, parse_node *v) { return bin(F_ASSIGN, v, lv); }
// Turns an expression into a statement by discarding its value. An expression whose value is still
// needed, such as an operand or a call argument, must not go through this.
parse_node *stmt(parse_node *e) { return insert_pop_value(e); }
// Chains nodes to the left, in order: seq({a, b}) is pair(pair(null, a), b). It also serves to put
// values on the stack ahead of a node that consumes them, as in sscanf_and_classes.
parse_node *seq(std::initializer_list<parse_node *> l) {
  parse_node *r = nullptr;
  for (parse_node *n : l) r = make_pair_node(r, n);
  return r;
}
parse_node *ret(parse_node *v = nullptr) { return make_return_node(v); }
parse_node *args(std::initializer_list<parse_node *> l) {
  parse_node *h = new_list();
  for (parse_node *n : l) list_append(h, n);
  return h;
}
// The index comes from declare_undefined_function, so the callee has to be declared before the
// tree that calls it is built. A null list means no arguments.
parse_node *call(int index, parse_node *a) { return make_call_node(F_CALL, index, a, TYPE_MIXED); }
// Set novalue for an efun that returns nothing, as the cases do for write and message.
parse_node *efun(int instr, parse_node *a, bool novalue = false) {
  return make_efun_node(instr, a, TYPE_MIXED, novalue);
}

// A compilation of "/test.c" built from trees.
struct unit {
  // Opens the compilation. The node helpers work on the current program, so trees may be built
  // only after this has run; finish() closes it and hands the program to the caller, who frees it.
  explicit unit(const char *name = "test.c") {
    findstring("");
    init_num_args();
    prolog(-1, name);
  }
  // Declares and generates a function; returns its index.
  int function(const char *name, int nargs, int nlocals, parse_node *body, int type = TYPE_MIXED) {
    // The function is defined first, because its code address is known only once the body has been
    // generated; the address is then filled in. The body is already a complete tree at this point,
    // so it can't use the index returned here. Parameters and locals share one numbering: with one
    // parameter and two locals, the slots are 0, 1 and 2.
    int f = define_new_function(name, nargs, nlocals, 0, type);
    int address = generate_function(body, nargs + nlocals);
    if (function_def *d = own_function_def(f)) d->address = static_cast<uint32_t>(address);
    return f;
  }
  program *finish() { return epilog(); }
};

struct golden_case {
  // Used both as the golden file's name and as the test's name suffix, so it must be unique and
  // made only of letters, digits and underscores, as gtest requires.
  const char *name;
  std::function<void(unit &)> build;
};

// Nodes are made inside the lambdas, not in the table itself, since the table is initialised
// before any unit exists.
const golden_case cases[] = {
    {"push_combining",
     // f(a, b, 1, "x") with locals a and b, then g(70, 64, 300, "y")
     [](unit &u) {
       int g = declare_undefined_function("g");
       // The program is only disassembled, never run, so local(70) may lie beyond f's two
       // parameters; it is there for its encoding. Likewise 300 and -300 are too large for a
       // single byte, while 64 and -7 are not.
       u.function(
           "f", 2, 0,
           seq({stmt(call(g, args({local(0), local(1), num(1), str("x")}))),
                stmt(call(g, args({local(70), num(64), num(300), num(-7), num(-300)}))), ret()}));
     }},
    {"constants",
     [](unit &u) {
       // The numbers step through sizes: 0 and 1, then 200 and -255, whose magnitudes fit in one
       // byte, then 100000, which is more than 16 bits can hold. 1.5 is exact in binary, so its
       // printed form involves no rounding.
       u.function(
           "f", 0, 1,
           seq({stmt(assign(local_lv(0), num(0))), stmt(assign(local_lv(0), num(1))),
                stmt(assign(local_lv(0), num(200))), stmt(assign(local_lv(0), num(-255))),
                stmt(assign(local_lv(0), num(100000))), stmt(assign(local_lv(0), real(1.5f))),
                stmt(assign(local_lv(0), str("text\nwith newline"))), ret(local(0))}));
     }},
    {"while_true",
     // while (1) { g(); }  do { g(); } while (0);  do { g(); } while (x);
     [](unit &u) {
       int g = declare_undefined_function("g");
       // make_loop_node takes the body, then the step, then the test. The constant tests 1 and 0
       // need no check at run time, unlike local(0) in the last loop.
       u.function(
           "f", 1, 0,
           seq({make_loop_node(LOOP_TEST_FIRST, stmt(call(g, nullptr)), nullptr, num(1)),
                make_loop_node(LOOP_TEST_LAST, stmt(call(g, nullptr)), nullptr, num(0)),
                make_loop_node(LOOP_TEST_LAST, stmt(call(g, nullptr)), nullptr, local(0)), ret()}));
     }},
    {"for_loop_incr",
     // for (i = 0; i < 10; i++) g();  with a local i
     [](unit &u) {
       int g = declare_undefined_function("g");
       // The initial assignment is an ordinary statement ahead of the loop. The step is
       // F_LOOP_INCR on slot 0, the same slot the test compares with 10.
       u.function("f", 0, 1,
                  seq({stmt(assign(local_lv(0), num(0))),
                       make_loop_node(LOOP_TEST_FIRST, stmt(call(g, nullptr)),
                                      make_instr_byte_node(F_LOOP_INCR, 0, TYPE_INT),
                                      optimize_loop_test(bin(F_LT, local(0), num(10)))),
                       ret()}));
     }},
    {"loop_tests",
     // while (i < n) ;  while (i--) ;  while (!x) ;  while (a < b) ;  while (x != 0) ;  while (x)
     // break/continue
     [](unit &u) {
       int g = declare_undefined_function("g");
       parse_node *gcall = stmt(call(g, nullptr));
       // Only the first two tests pass through optimize_loop_test; the others reach the generator
       // as built. The last loop has both a break inside an if and a continue at the end of its
       // body, so jumps out of the loop and back to its test are both laid out.
       u.function(
           "f", 3, 0,
           seq({make_loop_node(LOOP_TEST_FIRST, gcall, nullptr,
                               optimize_loop_test(bin(F_LT, local(0), local(1)))),
                make_loop_node(
                    LOOP_TEST_FIRST, nullptr, nullptr,
                    optimize_loop_test(make_unary_node(F_POST_DEC, local_lv(0), TYPE_INT))),
                make_loop_node(LOOP_TEST_FIRST, nullptr, nullptr,
                               make_unary_node(F_NOT, local(2), TYPE_INT)),
                make_loop_node(LOOP_TEST_FIRST, nullptr, nullptr, bin(F_LT, global(0), global(1))),
                make_loop_node(LOOP_TEST_FIRST, nullptr, nullptr, bin(F_NE, local(2), num(0))),
                make_loop_node(LOOP_TEST_FIRST,
                               seq({make_if_node(local(0), make_jump_node(JUMP_BREAK), nullptr),
                                    make_jump_node(JUMP_CONTINUE)}),
                               nullptr, local(2)),
                ret()}));
     }},
    {"if_branches",
     // if (a == b) g(); else h();  if (a < b) g();  if (a <= b) g();
     // if (!(a == b)) g();  if (!(a <= b)) g();  if (a > b) g(); if (x) g(); else h();
     [](unit &u) {
       int g = declare_undefined_function("g");
       int h = declare_undefined_function("h");
       // Makes a new call node at each use, so that no two branches share one.
       auto G = [&] { return stmt(call(g, nullptr)); };
       // Each F_NOT wraps a comparison that also appears plain, so the listing shows the branch
       // both ways round. The last make_if_node is not a statement: its arms are bare values and
       // it yields x ? 5 : "no" for the return.
       u.function("f", 3, 0,
                  seq({make_if_node(bin(F_EQ, local(0), local(1)), G(), stmt(call(h, nullptr))),
                       make_if_node(bin(F_LT, local(0), local(1)), G(), nullptr),
                       make_if_node(bin(F_LE, local(0), local(1)), G(), nullptr),
                       make_if_node(make_unary_node(F_NOT, bin(F_EQ, local(0), local(1)), TYPE_INT),
                                    G(), nullptr),
                       make_if_node(make_unary_node(F_NOT, bin(F_LE, local(0), local(1)), TYPE_INT),
                                    G(), nullptr),
                       make_if_node(bin(F_GT, local(0), local(1)), G(), nullptr),
                       make_if_node(local(2), G(), stmt(call(h, nullptr))),
                       ret(make_if_node(local(2), num(5), str("no")))}));
     }},
    {"land_lor",
     // return a || b || c;  return a && (b || c);
     [](unit &u) {
       // The first chain nests to the left, (a || b) || c, and is stored in local 0. The second
       // nests to the right, with the || inside the &&, so a false first operand has to skip the
       // whole inner expression.
       u.function(
           "f", 3, 0,
           seq({stmt(assign(local_lv(0),
                            make_land_lor_node(F_LOR, make_land_lor_node(F_LOR, local(0), local(1)),
                                               local(2)))),
                ret(make_land_lor_node(F_LAND, local(0),
                                       make_land_lor_node(F_LOR, local(1), local(2))))}));
     }},
    {"switch_direct",
     // switch (x) { case 1: g(); break; case 2: case 3: h(); }
     [](unit &u) {
       int g = declare_undefined_function("g");
       int h = declare_undefined_function("h");
       // This must come before the first label is made, and prepare_cases after the last one. Each
       // switch below keeps the same order.
       push_switch_labels();
       // A braced list is evaluated from left to right, so the labels are created in source order.
       // Cases 2 and 3 have no code between them and share one address.
       parse_node *body = seq({make_case_number_label(1), stmt(call(g, nullptr)),
                               make_jump_node(JUMP_SWITCH_BREAK), make_case_number_label(2),
                               make_case_number_label(3), stmt(call(h, nullptr))});
       // The two flags tell prepare_cases what kinds of label there are: the first is set for
       // string keys in switch_strings, the second for ranges in switch_ranges.
       u.function("f", 1, 0, seq({prepare_cases(local(0), body, false, false), ret()}));
     }},
    {"switch_sorted",
     // switch (x) { case 3: ... case 1: ... case 2: ... case 10: ... default: ... }
     [](unit &u) {
       int g = declare_undefined_function("g");
       push_switch_labels();
       // The keys come out of order and leave a gap from 4 to 9. The argument of g tells the arms
       // apart, and missing breaks let control fall through: x = 3 calls g(3), then g(1), and
       // leaves; x = 7 takes the default, calls g(0) and runs on into g(10).
       parse_node *body = seq({make_case_number_label(3), stmt(call(g, args({num(3)}))),
                               make_case_number_label(1), make_case_number_label(2),
                               stmt(call(g, args({num(1)}))), make_jump_node(JUMP_SWITCH_BREAK),
                               make_default_label(), stmt(call(g, args({num(0)}))),
                               make_case_number_label(10), stmt(call(g, args({num(10)})))});
       u.function("f", 1, 0, seq({prepare_cases(local(0), body, false, false), ret()}));
     }},
    {"switch_ranges",
     // switch (x) { case 1..5: g(); break; case -3: h(); default: }
     [](unit &u) {
       int g = declare_undefined_function("g");
       int h = declare_undefined_function("h");
       push_switch_labels();
       // x = 3 lies within 1..5, calls g and leaves. The key -3 is smaller than the range but
       // follows it in the source, and after h it falls into a default label with no code of its
       // own.
       parse_node *body = seq({make_case_range_label(1, 5), stmt(call(g, nullptr)),
                               make_jump_node(JUMP_SWITCH_BREAK), make_case_number_label(-3),
                               stmt(call(h, nullptr)), make_default_label()});
       u.function("f", 1, 0, seq({prepare_cases(local(0), body, false, true), ret()}));
     }},
    {"foreach_nested_return",
     // foreach (x in a) foreach (y in x) return y;   foreach (k, v in m) with globals k, v
     [](unit &u) {
       // Defined before the trees so that k is global 0 and v global 1, the numbers used in the
       // loop head below.
       define_new_variable("k", TYPE_MIXED);
       define_new_variable("v", TYPE_MIXED);
       // Places the head in front of the loop, since iteration has to be set up once before
       // F_NEXT_FOREACH, standing in as the loop's test, can fetch an element.
       auto loop = [](parse_node *head, parse_node *body) {
         parse_node *test = make_instr_node(F_NEXT_FOREACH, TYPE_MIXED);
         return seq({head, make_loop_node(LOOP_FOREACH, body, nullptr, test)});
       };
       // The value to iterate over goes in value.expr and the loop variables are the two children;
       // second is null when there is just one variable.
       auto head = [](parse_node *value, parse_node *first, parse_node *second) {
         parse_node *n = make_branched_node(NODE_FOREACH, TYPE_MIXED, first, second);
         n->value.expr = value;
         return n;
       };
       // Slot 0 is a, slot 1 is x and slot 2 is y. The return sits inside two open loops but its
       // tree has no node for leaving them, so whatever clean-up they need has to come from the
       // generator.
       parse_node *inner = loop(head(local(1), local_lv(2), nullptr), ret(local(2)));
       parse_node *outer = loop(head(local(0), local_lv(1), nullptr), inner);
       // Unlike the return above, a break out of a foreach carries its own F_EXIT_FOREACH, placed
       // before the jump so that it runs while the loop is being left.
       parse_node *mapping_loop =
           loop(head(global(0), global_lv(0), global_lv(1)),
                seq({make_instr_node(F_EXIT_FOREACH, TYPE_VOID), make_jump_node(JUMP_BREAK)}));
       u.function("f", 1, 2, seq({outer, mapping_loop, ret()}));
     }},

    {"efun_calls",
     // this_object(); write(x); x = write(x); call_other(x, "q", 1);
     // explode(s, ","); message(a, b, c); message(a, b, c, d); socket_connect(a, b, c, d); g(x,
     // y...)
     [](unit &u) {
       int g = declare_undefined_function("g");
       // The third argument of list_append marks y as an argument to be expanded, so the number of
       // values g receives is known only at run time.
       parse_node *spread = new_list();
       list_append(spread, local(0));
       list_append(spread, local(1), true);
       // write has no value, yet it is used once as a statement and once as the source of an
       // assignment, which covers both a result that is dropped and one that is wanted. message
       // appears with three and with four arguments to show how the count is laid out.
       u.function(
           "f", 4, 0,
           seq({stmt(efun(F_THIS_OBJECT, nullptr)), stmt(efun(F_WRITE, args({local(0)}), true)),
                stmt(assign(local_lv(0), efun(F_WRITE, args({local(0)}), true))),
                stmt(efun(F_CALL_OTHER, args({local(0), str("q"), num(1)}))),
                stmt(efun(F_EXPLODE, args({local(1), str(",")}))),
                stmt(efun(F_MESSAGE, args({local(0), local(1), local(2)}), true)),
                stmt(efun(F_MESSAGE, args({local(0), local(1), local(2), local(3)}), true)),
                stmt(efun(F_SOCKET_CONNECT, args({local(0), local(1), local(2), local(3)}))),
                stmt(call(g, spread)), ret()}));
     }},
    {"aggregates_and_ranges",
     // ({ 1, x }); ([ "a": 1 ]); x[1]; x[<1]; x[1..2]; x[<1..<2]; x[1..]; x[<2..]; x[1] = 5; x[0]
     // += 2
     [](unit &u) {
       // A mapping is a flat list of alternating keys and values, so its length must be even.
       parse_node *m = new_list();
       list_append(m, str("a"));
       list_append(m, num(1));
       // Ranges take the container first and the bounds after it, the reverse of indexing; an open
       // end is a null last bound. F_ADD_EQ follows assign(): value first, lvalue second.
       u.function(
           "f", 1, 0,
           seq({stmt(assign(local_lv(0), make_aggregate_node(F_AGGREGATE, args({num(1), local(0)}),
                                                             TYPE_MIXED_ARRAY))),
                stmt(assign(local_lv(0), make_aggregate_node(F_AGGREGATE_ASSOC, m, TYPE_MAPPING))),
                stmt(assign(local_lv(0), bin(F_INDEX, num(1), local(0)))),
                stmt(assign(local_lv(0), bin(F_RINDEX, num(1), local(0)))),
                stmt(assign(local_lv(0), make_range_node(F_NN_RANGE, local(0), num(1), num(2)))),
                stmt(assign(local_lv(0), make_range_node(F_RR_RANGE, local(0), num(1), num(2)))),
                stmt(assign(local_lv(0), make_range_node(F_NE_RANGE, local(0), num(1), nullptr))),
                stmt(assign(local_lv(0), make_range_node(F_RE_RANGE, local(0), num(2), nullptr))),
                stmt(assign(bin(F_INDEX_LVALUE, num(1), local(0)), num(5))),
                stmt(bin(F_ADD_EQ, num(2), bin(F_INDEX_LVALUE, num(0), local(0)))),
                ret(local(0))}));
     }},
    {"statement_rewriting",
     // x == 1;  i++;  --i;  ({ g(), h() });  x ? g() : 3;  -x;  x + g();  "s";  g();
     [](unit &u) {
       int g = declare_undefined_function("g");
       int h = declare_undefined_function("h");
       // Each statement drops the value of an expression, but calls inside it must survive: g and
       // h in the array, and g in the conditional and in the sum, may have side effects. The last
       // statement stores local 1 in global 0, built with bin directly and so with the value
       // first.
       u.function(
           "f", 2, 0,
           seq({stmt(bin(F_EQ, local(0), num(1))),
                stmt(make_unary_node(F_POST_INC, local_lv(1), TYPE_INT)),
                stmt(make_unary_node(F_PRE_DEC, global_lv(0), TYPE_INT)),
                stmt(make_aggregate_node(F_AGGREGATE, args({call(g, nullptr), call(h, nullptr)}),
                                         TYPE_MIXED_ARRAY)),
                stmt(make_if_node(local(0), call(g, nullptr), num(3))),
                stmt(make_unary_node(F_NEGATE, local(0), TYPE_INT)),
                stmt(bin(F_ADD, local(0), call(g, nullptr))), stmt(str("s")),
                stmt(bin(F_ASSIGN, local(1), global_lv(0))), ret()}));
       // The trees refer to the variable by number only, so it can be defined after the code that
       // uses it. As the first variable it gets number 0.
       define_new_variable("glob", TYPE_INT);
     }},
    {"catch_and_time",
     // x = catch(g());  catch { g(); };  time_expression { g(); }
     [](unit &u) {
       int g = declare_undefined_function("g");
       // The guarded code is the right child. Here it is a bare call, whose value is still there
       // when the catch ends; in c2 the call has gone through stmt() and leaves nothing behind.
       parse_node *c1 = make_branched_node(NODE_CATCH, TYPE_MIXED, nullptr, call(g, nullptr));
       parse_node *c2 = make_branched_node(NODE_CATCH, TYPE_MIXED, nullptr, stmt(call(g, nullptr)));
       parse_node *t =
           make_branched_node(NODE_TIME_EXPRESSION, TYPE_MIXED, nullptr, stmt(call(g, nullptr)));
       u.function(
           "f", 1, 0,
           seq({stmt(assign(local_lv(0), c1)), stmt(c2), stmt(assign(local_lv(0), t)), ret()}));
     }},
    {"function_pointers",
     // (: g :)  (: g, 1, x :)  (: write :)  (: $1 + $(x) :)  function(int a) { return a + y; }
     [](unit &u) {
       int g = declare_undefined_function("g");
       // Packs two things into one number: the kind in the low bits and the operand above them.
       // The operand is a function index for FP_LOCAL and an efun's instruction for FP_EFUN. Bound
       // arguments go in the right child, null when there are none.
       auto fp = [](int kind, int operand, parse_node *expr, parse_node *bound) {
         parse_node *n = make_branched_node(NODE_FUNCTION_CONSTRUCTOR, TYPE_FUNCTION, expr, bound);
         n->value.number = kind | (operand << FUNCTION_CONSTRUCTOR_SHIFT);
         return n;
       };
       parse_node *param = make_branched_node(NODE_PARAMETER, TYPE_MIXED, nullptr, nullptr);
       param->value.number = 0;        // $1
       parse_node *value0 = local(0);  // the first $(...) value lives in local slot 0
       // The two local(0) nodes mean different things. The one in the argument list is f's own x,
       // evaluated when the pointer is made; value0 inside the expression is the slot where the
       // pointer finds that saved value when called.
       parse_node *functional = fp(FP_FUNCTIONAL, 1, bin(F_ADD, param, value0), args({local(0)}));
       // Inside the anonymous function local(0) is its own parameter a, not f's x, and global(0)
       // is y.
       parse_node *anon = make_branched_node(NODE_ANON_FUNC, TYPE_FUNCTION, nullptr,
                                             ret(bin(F_ADD, local(0), global(0))));
       // The flag has to accompany the parameter count because the body reads y, a global.
       anon->value.number = 1 | ANON_USES_GLOBALS;
       anon->left.number = 1;
       u.function(
           "f", 1, 0,
           seq({stmt(assign(local_lv(0), fp(FP_LOCAL, g, nullptr, nullptr))),
                stmt(assign(local_lv(0), fp(FP_LOCAL, g, nullptr, args({num(1), local(0)})))),
                stmt(assign(local_lv(0), fp(FP_EFUN, F_WRITE, nullptr, nullptr))),
                stmt(assign(local_lv(0), functional)), stmt(assign(local_lv(0), anon)),
                ret(local(0))}));
       define_new_variable("y", TYPE_INT);
     }},
    {"sscanf_and_classes",
     // sscanf(s, "%d %s", x, glob);  new(class pt, x: 1, y: 2);  c->y;  c->x = 3;  new(class pt)
     [](unit &u) {
       define_new_variable("glob", TYPE_MIXED);
       int pt = define_new_class("pt");
       add_class_member(pt, "x", TYPE_INT);
       add_class_member(pt, "y", TYPE_INT);
       parse_node *sc = make_branched_node(NODE_BINARY_BYTE, TYPE_INT, local(0), str("%d %s"));
       // The instruction goes in value.number, and the type field, first set to TYPE_INT, is
       // overwritten with 2, the same as the number of lvalues listed below. The outer node then
       // joins this one to the lvalues.
       sc->value.number = F_SSCANF;
       sc->type = 2;
       parse_node *lvalues = args({local_lv(1), global_lv(0)});
       parse_node *lv = make_branched_node(NODE_LVALUE_EFUN, TYPE_INT, sc, lvalues);
       // Members are addressed by the order in which they were added: y is 1 here, x is 0 in the
       // lvalue below. The right child is the class value itself, held in slot 2.
       parse_node *member = make_branched_node(NODE_UNARY_BYTE, TYPE_INT, nullptr, local(2));
       member->value.number = F_MEMBER;
       member->left.number = 1;
       parse_node *member_lv = make_branched_node(NODE_UNARY_BYTE, TYPE_INT, nullptr, local(2));
       member_lv->value.number = F_MEMBER_LVALUE;
       member_lv->left.number = 0;
       parse_node *newc = make_branched_node(NODE_INSTR_BYTE, TYPE_MOD_CLASS, nullptr, nullptr);
       newc->value.number = F_NEW_CLASS;
       newc->left.number = pt;
       // The values 1 and 2 stand before newc in the sequence and are not passed through stmt(),
       // so they stay on the stack for it to take as x and y. The empty form needs no values and
       // is a plain instruction with the class number as its byte.
       u.function("f", 1, 2,
                  seq({stmt(assign(local_lv(1), lv)),
                       stmt(assign(local_lv(2), seq({num(1), num(2), newc}))),
                       stmt(assign(local_lv(1), member)), stmt(assign(member_lv, num(3))),
                       stmt(assign(local_lv(2),
                                   make_instr_byte_node(F_NEW_EMPTY_CLASS, pt, TYPE_MOD_CLASS))),
                       ret()}));
     }},
    {"switch_strings",
     // switch (s) { case "a": ...; default: ... }  (one string key: the
     // order of several keys follows string identities, see the assembly tests)
     [](unit &u) {
       int g = declare_undefined_function("g");
       push_switch_labels();
       // The label takes the string's index in the program. The default arm comes last, so the
       // break before it is what keeps a match on "a" from also calling g(0).
       parse_node *body = seq({make_case_string_label(sidx("a")), stmt(call(g, args({num(1)}))),
                               make_jump_node(JUMP_SWITCH_BREAK), make_default_label(),
                               stmt(call(g, args({num(0)})))});
       u.function("f", 1, 0, seq({prepare_cases(local(0), body, true, false), ret()}));
     }},

    {"initializer_switch",
     // int x = catch { switch (y) { case 1: g(); case 2: break; } };  after f's code:
     // the switch's code addresses move with the initialisation block.
     [](unit &u) {
       int g = declare_undefined_function("g");
       // Generated first, so that the program already holds code when the initialiser is added and
       // the shift of its addresses is not zero.
       u.function("f", 0, 0, ret(num(7)));
       define_new_variable("x", TYPE_MIXED);
       define_new_variable("y", TYPE_MIXED);
       push_switch_labels();
       // Case 1 has no break and falls into case 2: y = 1 calls g and then leaves, y = 2 leaves at
       // once.
       parse_node *body = seq({make_case_number_label(1), stmt(call(g, nullptr)),
                               make_case_number_label(2), make_jump_node(JUMP_SWITCH_BREAK)});
       parse_node *sw = prepare_cases(global(1), body, false, false);
       parse_node *c = make_branched_node(NODE_CATCH, TYPE_MIXED, nullptr, sw);
       // x is global 0 and y global 1, in order of definition. The catch is an expression with the
       // whole switch as its guarded code, and its result is what initialises x.
       generate_initializer(stmt(assign(global_lv(0), c)));
     }},
};

class CodegenGolden : public ::testing::TestWithParam<golden_case> {};

TEST_P(CodegenGolden, ListingMatches) {
  const golden_case &c = GetParam();
  // No source text is read here, so the line given to the nodes is pinned to 0 before any tree is
  // built and stays so until the program is finished; -1 is put back at the end.
  tree_line_override = 0;
  unit u;
  c.build(u);
  // Building may record messages without stopping, so they are checked before the program is
  // finished. The streamed part is evaluated only on failure, so front() is not reached with an
  // empty list.
  ASSERT_TRUE(compile_messages.empty()) << compile_messages.front();
  program *p = u.finish();
  ASSERT_NE(p, nullptr);
  // The listing is taken and compared while the program is still alive; it is freed only
  // afterwards.
  golden::expect_matches(c.name, disassemble_to_string(p));
  free_prog(p, 1);
  tree_line_override = -1;
}

// Naming the tests after the cases lets one listing be run alone, for example
// Listings/CodegenGolden.ListingMatches/switch_ranges.
INSTANTIATE_TEST_SUITE_P(Listings, CodegenGolden, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<golden_case> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
