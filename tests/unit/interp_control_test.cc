// Control flow in the evaluator: branches and truth, short-circuit
// operators, the fused loop instructions, foreach, switch, catch and throw,
// returns inside catch, the evaluation budget and stack overflows.
#include "interp_harness.h"

using namespace interp_test;

namespace {

// Each test writes its bytecode into a prog_builder by hand, passes it to finish once, then pushes
// arguments and compares the text that run returns.
class InterpControl : public InterpTest {
 protected:
  // Owns the built program. obj is constructed on its prog, so it has to stay alive for as long as
  // obj does.
  std::unique_ptr<built_program> bp;
  std::unique_ptr<test_object> obj;

  // Call this after the last function has been emitted. Anything that still has to change
  // afterwards must be written into bp->code, as the string switch test does, because the built
  // program is what runs.
  void finish(prog_builder &pb) {
    bp = pb.build();
    obj = std::make_unique<test_object>(&bp->prog, "ctl");
  }
  void TearDown() override {
    // The object goes first because it was built on a pointer to bp->prog.
    obj.reset();
    bp.reset();
    InterpTest::TearDown();
  }
  // The caller pushes the nargs arguments first, in order. The result comes back as text: strings
  // in quotes, reals with a trailing f, and an error that nothing caught as its message with a
  // leading star.
  std::string run(const char *f, int nargs) { return call(&obj->ob, f, nargs); }
};

TEST_F(InterpControl, OnlyTheIntegerZeroIsFalse) {
  prog_builder pb;
  pb.function("f", 1, 0);  // return x ? 1 : 2
  // fwd emits the branch with its target still open and returns where it is; land(j) later points
  // it at the current position. Here the fall-through path returns 1 and the taken path 2.
  size_t j = pb.c.local(0).fwd(F_BRANCH_WHEN_ZERO);
  pb.c.number(1).ret();
  pb.c.land(j);
  pb.c.number(2).ret();
  pb.function("g", 1, 0);  // the same with branch_when_non_zero
  // The branch sense is reversed and so are the two results, which lets one expected value serve
  // both functions.
  size_t k = pb.c.local(0).fwd(F_BRANCH_WHEN_NON_ZERO);
  pb.c.number(2).ret();
  pb.c.land(k);
  pb.c.number(1).ret();
  finish(pb);
  // push is a function rather than a value because each run uses up its argument, so f and g each
  // need a fresh one. Undefined counts as false along with 0, while 0.0, the empty string and
  // empty containers are true.
  struct {
    std::function<void()> push;
    const char *want;
  } cases[] = {
      {[] { push_number(0); }, "2"},
      {[] { push_undefined(); }, "2"},
      {[] { push_number(-1); }, "1"},
      {[] { push_real(0.0f); }, "1"},
      {[] { push_str(""); }, "1"},
      {[] { push_array(&the_null_array); }, "1"},
      {[] { push_refed_mapping(allocate_mapping(0)); }, "1"},
  };
  for (auto &c : cases) {
    c.push();
    EXPECT_EQ(run("f", 1), c.want);
    c.push();
    EXPECT_EQ(run("g", 1), c.want);
  }
}

TEST_F(InterpControl, ShortCircuitKeepsTheDecidingValue) {
  prog_builder pb;
  pb.function("lor", 2, 0);
  // When the branch is taken the tested value stays on the stack as the result; otherwise it is
  // dropped and local 1 takes its place. Either way exactly one value is there for the shared ret.
  size_t a = pb.c.local(0).fwd(F_LOR);
  pb.c.local(1);
  pb.c.land(a);
  pb.c.ret();
  pb.function("land", 2, 0);
  size_t b = pb.c.local(0).fwd(F_LAND);
  pb.c.local(1);
  pb.c.land(b);
  pb.c.ret();
  finish(pb);
  push_real(0.0f);
  push_number(5);
  // 0.0 is true, so it decides the result and comes back unchanged instead of as 1.
  EXPECT_EQ(run("lor", 2), "0f");
  push_number(0);
  push_number(5);
  EXPECT_EQ(run("lor", 2), "5");
  push_real(1.0f);
  push_number(0);
  EXPECT_EQ(run("land", 2), "0");
  push_number(0);
  push_str("x");
  // The integer 0 decides at once, so "x" is not the result.
  EXPECT_EQ(run("land", 2), "0");
  push_number(3);
  push_str("x");
  EXPECT_EQ(run("land", 2), "\"x\"");
}

TEST_F(InterpControl, CompareAndBranchLoops) {
  prog_builder pb;
  // sum of i for i < n using bbranch_lt: i = 0; s = 0; do { s += i; i++ } while (i < n)
  pb.function("sum", 1, 2);
  pb.c.number(0).op(F_VOID_ASSIGN_LOCAL).u8(1);
  pb.c.number(0).op(F_VOID_ASSIGN_LOCAL).u8(2);
  size_t top = pb.c.here();
  // The value goes on the stack before the lvalue it is added to. This add and the increment below
  // leave nothing behind, so the stack has the same height at each pass through top.
  pb.c.local(1).local_lvalue(2).op(F_VOID_ADD_EQ);
  pb.c.local_lvalue(1).op(F_INC);
  // The test sits at the bottom, so the body runs before the first comparison. For n = 10 it adds
  // 0 to 9, which gives 45.
  pb.c.local(1).local(0).op(F_BBRANCH_LT).back_to(top);
  pb.c.local(2).ret();
  // branch_eq / ne / le / ge: return 1 when taken, else 0
  for (auto [name, instr] : {std::pair{"eq", F_BRANCH_EQ}, std::pair{"ne", F_BRANCH_NE},
                             std::pair{"le", F_BRANCH_LE}, std::pair{"ge", F_BRANCH_GE}}) {
    pb.function(name, 2, 0);
    // The first operand pushed is the left one, so "le" tests local 0 <= local 1.
    size_t t = pb.c.local(0).local(1).fwd(instr);
    pb.c.op(F_CONST0).ret();
    pb.c.land(t);
    pb.c.op(F_CONST1).ret();
  }
  finish(pb);
  push_number(10);
  EXPECT_EQ(run("sum", 1), "45");
  struct {
    const char *f;
    std::function<void()> a, b;
    const char *want;
  } cases[] = {
      {"eq", [] { push_number(2); }, [] { push_real(2.0f); }, "1"},
      {"eq", [] { push_str("a"); }, [] { push_str("b"); }, "0"},
      {"ne", [] { push_str("a"); }, [] { push_str("b"); }, "1"},
      {"le", [] { push_number(2); }, [] { push_number(2); }, "1"},
      {"le", [] { push_str("b"); }, [] { push_str("a"); }, "0"},
      {"ge", [] { push_real(1.5f); }, [] { push_number(1); }, "1"},
      {"ge", [] { push_number(1); }, [] { push_str("a"); },
       "*Bad argument 2 to >=\nExpected: int or float Got: \"a\".\n"},
  };
  // a is pushed before b and so becomes argument 0, the left operand. An integer and a real
  // compare by value, as 2 == 2.0 shows, but a number against a string is an error that names the
  // second argument.
  for (auto &c : cases) {
    c.a();
    c.b();
    EXPECT_EQ(run(c.f, 2), c.want) << c.f;
  }
}

TEST_F(InterpControl, FusedLoopInstructions) {
  prog_builder pb;
  // for (i = 0; i < n; i++) s += i;  with loop_incr + loop_cond_local
  pb.function("local_loop", 1, 2);
  pb.c.number(0).op(F_VOID_ASSIGN_LOCAL).u8(1);
  pb.c.number(0).op(F_VOID_ASSIGN_LOCAL).u8(2);
  // Entering at the condition means that a bound which fails at once skips the body altogether.
  size_t cond_jump = pb.c.fwd(F_BRANCH);
  size_t body = pb.c.here();
  pb.c.local(1).local_lvalue(2).op(F_VOID_ADD_EQ);
  pb.c.op(F_LOOP_INCR).u8(1);
  pb.c.land(cond_jump);
  // The first byte is the counter's local and the second the bound's: it jumps back while local 1
  // < local 0.
  pb.c.op(F_LOOP_COND_LOCAL).u8(1).u8(0).back_to(body);
  pb.c.local(2).ret();
  // the same bound by a constant: loop_cond_number
  pb.function("number_loop", 1, 1);
  pb.c.number(0).op(F_VOID_ASSIGN_LOCAL).u8(1);
  size_t j2 = pb.c.fwd(F_BRANCH);
  size_t body2 = pb.c.here();
  pb.c.op(F_LOOP_INCR).u8(0);
  pb.c.op(F_LOOP_INCR).u8(1);
  pb.c.land(j2);
  // The bound is a 32-bit constant inside the instruction. The counter takes the values 0 to 6 in
  // the body, so local 0 goes up seven times, from 100 to 107.
  pb.c.op(F_LOOP_COND_NUMBER).u8(1).i32(7).back_to(body2);
  pb.c.local(0).ret();
  // while (n--) c++;
  pb.function("while_dec", 1, 1);
  pb.c.number(0).op(F_VOID_ASSIGN_LOCAL).u8(1);
  size_t j3 = pb.c.fwd(F_BRANCH);
  size_t body3 = pb.c.here();
  pb.c.local_lvalue(1).op(F_INC);
  pb.c.land(j3);
  // The old value decides, and the decrement happens even on the test that ends the loop. Starting
  // from 5 that gives five rounds and leaves -1.
  pb.c.op(F_WHILE_DEC).u8(0).back_to(body3);
  pb.c.local(1).local(0).op(F_AGGREGATE).u16(2).ret();
  finish(pb);

  push_number(10);
  EXPECT_EQ(run("local_loop", 1), "45");
  push_number(100);
  EXPECT_EQ(run("number_loop", 1), "107");
  push_number(5);
  EXPECT_EQ(run("while_dec", 1), "({5,-1})");
  // The tests see 2.5, 1.5 and 0.5. The last one ends the loop although it is not zero, and is
  // still decremented, so there are two rounds and -0.5 is left.
  push_real(2.5f);
  EXPECT_EQ(run("while_dec", 1), "({2,-0.5f})");
  // 0 < 0.5 lets the body run once with i = 0, then 1 < 0.5 fails, so the sum stays 0.
  push_real(0.5f);
  EXPECT_EQ(run("local_loop", 1), "0");
  push_str("x");
  EXPECT_EQ(run("while_dec", 1), "*-- of non-numeric argument\n");
}

TEST_F(InterpControl, FusedLoopMessages) {
  prog_builder pb;
  pb.function("cond_local", 2, 0);
  size_t t = pb.c.here();
  // The instruction branches back to itself, so a true condition would spin until the budget ran
  // out. The inputs below therefore either make it false, such as "b" < "a", or raise an error.
  pb.c.op(F_LOOP_COND_LOCAL).u8(0).u8(1).back_to(t);
  pb.c.op(F_CONST0).ret();
  pb.function("cond_number", 1, 0);
  size_t t2 = pb.c.here();
  pb.c.op(F_LOOP_COND_NUMBER).u8(0).i32(0).back_to(t2);
  pb.c.op(F_CONST0).ret();
  pb.function("incr", 1, 0);
  pb.c.op(F_LOOP_INCR).u8(0).local(0).ret();
  finish(pb);
  push_number(1);
  push_str("a");
  EXPECT_EQ(run("cond_local", 2), "*2nd argument to < is not numeric when the 1st is.\n");
  push_str("a");
  push_number(1);
  EXPECT_EQ(run("cond_local", 2), "*2nd argument to < is not string when the 1st is.\n");
  push_array(&the_null_array);
  push_number(1);
  EXPECT_EQ(run("cond_local", 2), "*Bad 1st argument to <.\n");
  push_str("b");
  push_str("a");
  EXPECT_EQ(run("cond_local", 2), "0");
  push_str("a");
  EXPECT_EQ(run("cond_number", 1), "*Right side of < is a number, left side is not.\n");
  push_str("a");
  EXPECT_EQ(run("incr", 1), "*++ of non-numeric argument\n");
  push_real(1.5f);
  EXPECT_EQ(run("incr", 1), "2.5f");
}

TEST_F(InterpControl, ForeachOverArraysStringsAndMappings) {
  prog_builder pb;
  // foreach (x in v) r[x] = 1 ... collect into a mapping keyed by position
  // order: r = ([]); n = 0; foreach (x in v) { r[n] = x; n++ } return r
  pb.function("collect", 1, 3);  // locals: 1 = x, 2 = r, 3 = n
  pb.c.op(F_AGGREGATE_ASSOC).u16(0).op(F_VOID_ASSIGN_LOCAL).u8(2);
  pb.c.number(0).op(F_VOID_ASSIGN_LOCAL).u8(3);
  // foreach takes a flags byte and then the number of the loop variable's local. The code jumps
  // straight to next_foreach, which fetches each element, the first included, so an empty value
  // never reaches the body.
  pb.c.local(0).op(F_FOREACH).u8(0).u8(1);
  size_t j = pb.c.fwd(F_BRANCH);
  size_t body = pb.c.here();
  // This stores x at r[n]: the value is pushed first, then the key, then the mapping's lvalue,
  // which index_lvalue turns into an lvalue for the entry.
  pb.c.local(1).local(3).local_lvalue(2).op(F_INDEX_LVALUE).op(F_VOID_ASSIGN);
  pb.c.local_lvalue(3).op(F_INC);
  pb.c.land(j);
  pb.c.op(F_NEXT_FOREACH).back_to(body);
  pb.c.local(2).ret();
  // foreach (k, v in m) { map_delete(m, d); r[k] = v; }
  pb.function("pairs", 2, 3);  // args m, d; locals 2 = k, 3 = v, 4 = r
  pb.c.op(F_AGGREGATE_ASSOC).u16(0).op(F_VOID_ASSIGN_LOCAL).u8(4);
  // With FOREACH_MAPPING two locals follow, the key's and then the value's.
  pb.c.local(0).op(F_FOREACH).u8(FOREACH_MAPPING).u8(2).u8(3);
  size_t j2 = pb.c.fwd(F_BRANCH);
  size_t body2 = pb.c.here();
  // The deletion is repeated in each round, but only the first one finds the key. The efun's
  // result is popped to keep the stack level inside the loop.
  pb.c.local(0).local(1).efun(F_MAP_DELETE, 2).op(F_POP);
  pb.c.local(3).local(2).local_lvalue(4).op(F_INDEX_LVALUE).op(F_VOID_ASSIGN);
  pb.c.land(j2);
  pb.c.op(F_NEXT_FOREACH).back_to(body2);
  pb.c.local(4).ret();
  // break out with exit_foreach and return the element found
  pb.function("first_big", 1, 1);
  pb.c.local(0).op(F_FOREACH).u8(0).u8(1);
  size_t j3 = pb.c.fwd(F_BRANCH);
  size_t body3 = pb.c.here();
  pb.c.local(1).number(10);
  // Elements up to 10 skip to the loop step. For 4, 50, 60 the first one is skipped and 50 is
  // returned.
  size_t small = pb.c.fwd(F_BRANCH_LE);
  // Leaving the loop early must drop the iteration state that foreach keeps; next_foreach does
  // this itself when the elements run out.
  pb.c.op(F_EXIT_FOREACH).local(1).ret();
  pb.c.land(small);
  pb.c.land(j3);
  pb.c.op(F_NEXT_FOREACH).back_to(body3);
  pb.c.op(F_CONST0).ret();
  // return from inside the body without exit_foreach
  pb.function("early", 1, 1);
  pb.c.local(0).op(F_FOREACH).u8(0).u8(1);
  size_t j4 = pb.c.fwd(F_BRANCH);
  size_t body4 = pb.c.here();
  // The ret has to discard the unfinished iteration by itself. For "xyz" the result is the code of
  // the first character, 120.
  pb.c.local(1).ret();
  pb.c.land(j4);
  pb.c.op(F_NEXT_FOREACH).back_to(body4);
  pb.c.op(F_CONST0).ret();
  finish(pb);

  push_str("ab");
  EXPECT_EQ(run("collect", 1), "([0:97,1:98])");
  push_str("");
  EXPECT_EQ(run("collect", 1), "([])");
  array *a = allocate_array(3);
  a->item[0].u.number = 4;
  a->item[1].u.number = 5;
  a->item[2].u.number = 6;
  push_refed_array(a);
  EXPECT_EQ(run("collect", 1), "([0:4,1:5,2:6])");
  push_number(3);
  // Only the start of the message is compared, up to the first letter of the expected type.
  EXPECT_EQ(run("collect", 1).substr(0, 38), "*Bad argument 2 to foreach\nExpected: a");

  // The key the loop visits last, removed during the first iteration, is
  // still visited, with an undefined value.
  mapping *m = allocate_mapping(3);
  for (int k = 1; k <= 3; ++k) {
    svalue key = {SV_INT, 0, {k}};
    // The returned slot gets a complete zero value first, so that its type is set before the
    // number is written.
    svalue *v = find_for_insert(m, &key, 1);
    *v = const0;
    v->u.number = k * 10;
  }
  // The order in which a mapping is walked does not follow from its keys, so the test asks
  // mapping_indices for it and takes the last key from there. This relies on foreach visiting the
  // keys in the same order.
  array *order = mapping_indices(m);
  int last = order->item[2].u.number;
  free_array(order);
  push_refed_mapping(m);
  push_number(last);
  std::string got = run("pairs", 2);
  // If the last key is 3, for example, the expected text is ([1:10,2:20,3:undef]).
  std::string want = "([";
  for (int k = 1; k <= 3; ++k) {
    if (k > 1) want += ",";
    want += std::to_string(k) + ":" + (k == last ? std::string("undef") : std::to_string(k * 10));
  }
  EXPECT_EQ(got, want + "])");
  push_number(1);
  push_number(0);
  EXPECT_EQ(run("pairs", 2).substr(0, 38), "*Bad argument 2 to foreach\nExpected: m");

  array *b = allocate_array(3);
  b->item[0].u.number = 4;
  b->item[1].u.number = 50;
  b->item[2].u.number = 60;
  push_refed_array(b);
  EXPECT_EQ(run("first_big", 1), "50");
  push_str("xyz");
  EXPECT_EQ(run("early", 1), "120");
}

TEST_F(InterpControl, SwitchTables) {
  prog_builder pb;
  // Direct table for 3..5; a sorted table with a range 10..20 and 30; and a
  // string switch on "apple" and "pear"; each case returns its label.
  int s_apple = pb.string("apple");
  int s_pear = pb.string("pear");
  (void)s_apple;
  (void)s_pear;
  // A position in the built code is one higher than in the builder, so each address stored in a
  // switch gets this correction. The access to bp->code further down needs it too.
  auto addr = [](size_t pos) { return static_cast<unsigned>(pos + 1); };

  pb.function("direct", 1, 0);
  pb.c.local(0).op(F_SWITCH).u8(SWITCH_DIRECT);
  size_t ops = pb.c.here();
  // Three words follow the switch kind: table start, table end and default address. They stay zero
  // until the code behind them has been emitted and its positions are known.
  pb.c.u16(0).u16(0).u16(0);
  size_t c3 = pb.c.here();
  pb.c.number(3).ret();
  size_t c5 = pb.c.here();
  pb.c.number(5).ret();
  size_t dflt = pb.c.here();
  pb.c.number(-1).ret();
  size_t table = pb.c.here();
  // One address per value, followed by the lowest label, 3. An input of 5 uses entry 5 - 3 = 2,
  // and the zero entry for 4 sends it to the default.
  pb.c.u16(addr(c3)).u16(0).u16(addr(c5)).i32(3);
  size_t table_end = pb.c.here();
  put_word(&pb.c.b[ops], addr(table));
  put_word(&pb.c.b[ops + 2], addr(table_end));
  put_word(&pb.c.b[ops + 4], addr(dflt));

  pb.function("sorted", 1, 0);
  // The search depth is computed from the number of table entries, not labels. The range takes two
  // entries, so -7, 10..20 and 30 make four.
  pb.c.local(0).op(F_SWITCH).u8(switch_kind_int(switch_search_depth(4)));
  size_t ops2 = pb.c.here();
  pb.c.u16(0).u16(0).u16(0);
  size_t r = pb.c.here();
  pb.c.number(1020).ret();
  size_t c30 = pb.c.here();
  pb.c.number(30).ret();
  size_t cneg = pb.c.here();
  pb.c.number(-7).ret();
  size_t dflt2 = pb.c.here();
  pb.c.number(-1).ret();
  size_t table2 = pb.c.here();
  // Each entry is a 32-bit key and a 16-bit address, in ascending key order. A range is two
  // entries: the lower bound carries the mark and the upper bound the address, so 15, lying
  // between 10 and 20, goes to r.
  pb.c.i32(-7)
      .u16(addr(cneg))
      .i32(10)
      .u16(SWITCH_RANGE_MARK)
      .i32(20)
      .u16(addr(r))
      .i32(30)
      .u16(addr(c30));
  size_t table2_end = pb.c.here();
  put_word(&pb.c.b[ops2], addr(table2));
  put_word(&pb.c.b[ops2 + 2], addr(table2_end));
  put_word(&pb.c.b[ops2 + 4], addr(dflt2));

  pb.function("strings", 1, 0);
  size_t strings_at = pb.c.here();
  (void)strings_at;
  pb.c.local(0).op(F_SWITCH).u8(switch_kind_string(switch_search_depth(3)));
  size_t ops3 = pb.c.here();
  pb.c.u16(0).u16(0).u16(0);
  size_t ca = pb.c.here();
  pb.c.number(1).ret();
  size_t cp = pb.c.here();
  pb.c.number(2).ret();
  size_t cz = pb.c.here();
  pb.c.number(0).ret();
  size_t dflt3 = pb.c.here();
  pb.c.number(-1).ret();
  size_t table3 = pb.c.here();
  // Nine words are 18 bytes, room for three entries of six bytes. The keys come from the built
  // program's strings, so only the space can be reserved here.
  pb.c.u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0);  // 3 entries, filled below
  size_t table3_end = pb.c.here();
  put_word(&pb.c.b[ops3], addr(table3));
  put_word(&pb.c.b[ops3 + 2], addr(table3_end));
  put_word(&pb.c.b[ops3 + 4], addr(dflt3));
  finish(pb);

  // The string keys are the identities of the program's shared strings,
  // sorted; the integer 0 label has the key 0.
  std::vector<std::pair<int32_t, size_t>> keys = {
      {string_switch_key(bp->prog.strings[s_apple]), ca},
      {string_switch_key(bp->prog.strings[s_pear]), cp},
      {0, cz}};
  // The order of the string keys can't be known beforehand, so each key travels with its case
  // position while the table is sorted.
  std::sort(keys.begin(), keys.end());
  unsigned char *t3 = bp->code.data() + addr(table3);
  for (size_t i = 0; i < keys.size(); ++i) {
    // The layout is the same as in the integer table: four bytes of key, then the address at
    // offset 4.
    put_int32(t3 + i * 6, keys[i].first);
    put_word(t3 + i * 6 + 4, addr(keys[i].second));
  }

  struct {
    const char *f;
    int in;
    const char *want;
  } ints[] = {{"direct", 3, "3"},     {"direct", 4, "-1"},    {"direct", 5, "5"},
              {"direct", 2, "-1"},    {"direct", 6, "-1"},    {"direct", -100000, "-1"},
              {"sorted", 10, "1020"}, {"sorted", 15, "1020"}, {"sorted", 20, "1020"},
              {"sorted", 21, "-1"},   {"sorted", 9, "-1"},    {"sorted", 30, "30"},
              {"sorted", -7, "-7"},   {"sorted", 31, "-1"},   {"strings", 0, "0"}};
  // The inputs include both ends of the range, the values just outside each table, and -100000,
  // which is far below the direct table's lowest label and must still reach the default.
  for (auto &c : ints) {
    push_number(c.in);
    EXPECT_EQ(run(c.f, 1), c.want) << c.f << " " << c.in;
  }
  // A string built at run time with the text of a label matches it; a text
  // no shared string holds takes the default.
  copy_and_push_string("apple");
  EXPECT_EQ(run("strings", 1), "1");
  share_and_push_string("pear");
  EXPECT_EQ(run("strings", 1), "2");
  copy_and_push_string("no such label anywhere");
  EXPECT_EQ(run("strings", 1), "-1");
  push_number(3);
  EXPECT_EQ(run("strings", 1).substr(0, 37), "*Bad argument 1 to switch\nExpected: s");
  push_str("x");
  EXPECT_EQ(run("direct", 1).substr(0, 37), "*Bad argument 1 to switch\nExpected: i");
}

TEST_F(InterpControl, CatchYieldsZeroTheErrorTextOrTheThrownValue) {
  prog_builder pb;
  // return catch(error(s))
  pb.function("err", 1, 0);
  // The operand of catch is where execution goes on after an error. Both ways arrive at that point
  // with one value on the stack: 0 from end_catch, or the error text or thrown value.
  size_t e = pb.c.fwd(F_CATCH);
  pb.c.local(0).efun(F_ERROR, 1).op(F_END_CATCH);
  pb.c.land(e);
  pb.c.ret();
  // return catch(throw(v))
  pb.function("thr", 1, 0);
  size_t t = pb.c.fwd(F_CATCH);
  pb.c.local(0).efun(F_THROW, 1).op(F_END_CATCH);
  pb.c.land(t);
  pb.c.ret();
  // return catch(a / b)
  pb.function("div", 2, 0);
  size_t d = pb.c.fwd(F_CATCH);
  // The quotient is popped before end_catch, so that only the catch's own result is left for ret.
  pb.c.local(0).local(1).op(F_DIVIDE).op(F_POP).op(F_END_CATCH);
  pb.c.land(d);
  pb.c.ret();
  // throw outside any catch
  pb.function("bare_throw", 1, 0);
  pb.c.local(0).efun(F_THROW, 1).op(F_CONST0).ret();
  finish(pb);

  push_str("x");
  EXPECT_EQ(run("err", 1), "\"*x\n\"");
  push_str("x\n");
  // The star is always added here, but the newline only when the text lacks one, so "x" and "x\n"
  // give the same result.
  EXPECT_EQ(run("err", 1), "\"*x\n\"");
  push_number(5);
  EXPECT_EQ(run("thr", 1), "5");
  array *a = allocate_array(2);
  a->item[0].u.number = 1;
  a->item[1].u.number = 2;
  push_refed_array(a);
  EXPECT_EQ(run("thr", 1), "({1,2})");
  push_number(7);
  push_number(0);
  EXPECT_EQ(run("div", 2), "\"*Division by zero\n\"");
  push_number(7);
  push_number(2);
  EXPECT_EQ(run("div", 2), "0");
  push_number(1);
  EXPECT_EQ(run("bare_throw", 1), "*Throw with no catch.\n");
  // The failed throw must not leave its value behind in the global catch_value.
  EXPECT_EQ(catch_value.type, SV_INT);
}

TEST_F(InterpControl, ReturnInsideCatchLeavesBothStacksConsistent) {
  prog_builder pb;
  // x = 1; catch { x = 2; return x + 40; }; return 99
  pb.function("f", 0, 1);
  pb.c.number(1).op(F_VOID_ASSIGN_LOCAL).u8(0);
  size_t c = pb.c.fwd(F_CATCH);
  pb.c.number(2).op(F_VOID_ASSIGN_LOCAL).u8(0);
  // This ret leaves the whole function, not just the guarded block. The result is 2 + 40 = 42; a
  // 99 would mean that execution had gone on after the catch.
  pb.c.local(0).number(40).op(F_ADD).ret();
  pb.c.op(F_END_CATCH);
  pb.c.land(c);
  pb.c.op(F_POP).number(99).ret();
  // catch { catch { return 5; } } nested, then return_zero inside a catch
  pb.function("g", 0, 0);
  size_t o = pb.c.fwd(F_CATCH);
  size_t i = pb.c.fwd(F_CATCH);
  // One ret has to take down two open catches at once.
  pb.c.number(5).ret();
  pb.c.op(F_END_CATCH);
  pb.c.land(i);
  pb.c.op(F_POP).op(F_END_CATCH);
  pb.c.land(o);
  pb.c.op(F_POP).number(99).ret();
  pb.function("h", 0, 0);
  size_t z = pb.c.fwd(F_CATCH);
  // return_zero is an instruction of its own and so needs its own check inside a catch.
  pb.c.op(F_RETURN_ZERO).op(F_END_CATCH);
  pb.c.land(z);
  pb.c.op(F_POP).number(99).ret();
  // a return inside a time_expression
  pb.function("timed", 0, 0);
  // The ret skips end_time_expression, so whatever the timing keeps on the stack has to go with
  // the frame.
  pb.c.op(F_TIME_EXPRESSION).number(8).ret();
  pb.c.op(F_END_TIME_EXPRESSION).ret();
  // the elapsed time of an empty guarded block
  pb.function("elapsed", 0, 0);
  pb.c.op(F_TIME_EXPRESSION).op(F_END_TIME_EXPRESSION).ret();
  finish(pb);
  EXPECT_EQ(run("f", 0), "42");
  EXPECT_EQ(run("g", 0), "5");
  EXPECT_EQ(run("h", 0), "0");
  EXPECT_EQ(run("timed", 0), "8");
  std::string us = run("elapsed", 0);
  // The elapsed time depends on the clock, so only its sign can be checked.
  EXPECT_GE(std::stoi(us), 0);
  EXPECT_EQ(catch_value.type, SV_INT);
}

TEST_F(InterpControl, ErrorsInNestedCallsUnwindToTheRightCatch) {
  prog_builder pb;
  // inner(x): error("deep") when x, else return 1
  int inner = pb.function("inner", 1, 0);
  size_t ok = pb.c.local(0).fwd(F_BRANCH_WHEN_ZERO);
  // This refers to string number 1 before the string has been added; pb.string("deep") below
  // supplies it.
  pb.c.str(1).efun(F_ERROR, 1);
  pb.c.land(ok);
  pb.c.number(1).ret();
  // middle(x): return inner(x) + 1
  int middle = pb.function("middle", 1, 0);
  pb.c.local(0).op(F_CALL).u16(static_cast<unsigned>(inner)).u8(1).number(1).op(F_ADD).ret();
  // outer(x): y = 10; r = catch(y = middle(x) + y); return ({ r, y, x })
  pb.function("outer", 1, 2);
  pb.c.number(10).op(F_VOID_ASSIGN_LOCAL).u8(1);
  size_t c = pb.c.fwd(F_CATCH);
  // If middle fails, the assignment below is not reached and y keeps 10. If it succeeds, inner
  // gives 1, middle 2, and y becomes 2 + 10 = 12.
  pb.c.local(0).op(F_CALL).u16(static_cast<unsigned>(middle)).u8(1).local(1).op(F_ADD);
  pb.c.op(F_VOID_ASSIGN_LOCAL).u8(1).op(F_END_CATCH);
  pb.c.land(c);
  pb.c.op(F_VOID_ASSIGN_LOCAL).u8(2);
  // Returning all three locals shows that the unwinding through two frames put outer's own frame
  // back in place.
  pb.c.local(2).local(1).local(0).op(F_AGGREGATE).u16(3).ret();
  pb.string("deep");
  finish(pb);
  push_number(1);
  EXPECT_EQ(run("outer", 1), "({\"*deep\n\",10,1})");
  push_number(0);
  EXPECT_EQ(run("outer", 1), "({0,12,0})");
}

TEST_F(InterpControl, TheBudgetStopsAnEndlessLoop) {
  prog_builder pb;
  // The counter is a global so that it can still be read after the error has discarded the frame.
  pb.variables = 1;
  // for (;;) g++;   three instructions per round
  pb.function("spin", 0, 0);
  size_t top = pb.c.here();
  pb.c.global_lvalue(0).op(F_INC).op(F_BBRANCH).back_to(top);
  // catch (for (;;);)
  pb.function("caught_spin", 0, 0);
  size_t c = pb.c.fwd(F_CATCH);
  size_t l = pb.c.here();
  // The budget error has to pass through this catch and replace its result with an error of its
  // own.
  pb.c.op(F_BBRANCH).back_to(l);
  pb.c.op(F_END_CATCH);
  pb.c.land(c);
  pb.c.ret();
  // set_eval_limit(0) gives a fresh budget; eval_cost() reports what is left
  pb.function("fresh", 0, 0);
  pb.c.number(0).efun(F_SET_EVAL_LIMIT, 1).op(F_POP);
  pb.c.number(-1).efun(F_SET_EVAL_LIMIT, 1).ret();
  finish(pb);

  max_cost = 30;
  // eval_cost counts down from max_cost, so it has to be set again whenever the limit is changed
  // by hand.
  eval_cost = max_cost;
  EXPECT_EQ(run("spin", 0), "*Too long evaluation. Execution aborted.\n");
  // 29 instructions ran: nine rounds and two more instructions.
  EXPECT_EQ(show(&obj->vars[0]), "10");
  EXPECT_EQ(eval_cost, max_cost) << "the error handling gets a fresh budget";
  EXPECT_EQ(max_eval_error, 0) << "cleared when the error reached the driver";

  max_cost = 1000;
  eval_cost = max_cost;
  EXPECT_EQ(run("caught_spin", 0), "*Can't catch eval cost too big error.\n");

  max_cost = 500;
  // Starting with only 20 left shows that the budget really is renewed: a few instructions after
  // the reset to 500, the remainder lies between 490 and 500.
  eval_cost = 20;
  std::string left = run("fresh", 0);
  EXPECT_GT(std::stoi(left), 490);
  EXPECT_LT(std::stoi(left), 500);
}

TEST_F(InterpControl, StackOverflowsRaiseTheirErrors) {
  prog_builder pb;
  // depth(n): return n ? depth(n - 1) : 0
  int depth = pb.function("depth", 1, 0);
  size_t z = pb.c.local(0).fwd(F_BRANCH_WHEN_ZERO);
  // Each level keeps its frame until the call returns, so depth(n) needs n + 1 frames at its
  // deepest point.
  pb.c.local(0).number(1).op(F_SUBTRACT).op(F_CALL).u16(static_cast<unsigned>(depth)).u8(1).ret();
  pb.c.land(z);
  pb.c.number(0).ret();
  // catch(depth(n))
  pb.function("caught_depth", 1, 0);
  size_t c = pb.c.fwd(F_CATCH);
  pb.c.local(0).op(F_CALL).u16(static_cast<unsigned>(depth)).u8(1).op(F_POP).op(F_END_CATCH);
  pb.c.land(c);
  pb.c.ret();
  // for (;;) push 1
  pb.function("pusher", 0, 0);
  size_t top = pb.c.here();
  // Each round leaves one more value on the stack, so the value stack fills up while the call
  // depth stays the same.
  pb.c.op(F_CONST1).op(F_BBRANCH).back_to(top);
  pb.function("caught_pusher", 0, 0);
  size_t c2 = pb.c.fwd(F_CATCH);
  size_t top2 = pb.c.here();
  pb.c.op(F_CONST1).op(F_BBRANCH).back_to(top2);
  pb.c.op(F_END_CATCH);
  pb.c.land(c2);
  pb.c.ret();
  finish(pb);
  // The apply's frame and 99 more: all 100 frames in use is fine.
  push_number(99);
  EXPECT_EQ(run("depth", 1), "0");
  // One level more needs 101 frames.
  push_number(100);
  EXPECT_EQ(run("depth", 1), "*Too deep recursion.\n");
  EXPECT_EQ(too_deep_error, 0);
  push_number(500);
  EXPECT_EQ(run("caught_depth", 1), "*Can't catch too deep recursion error.\n");
  EXPECT_EQ(run("pusher", 0), "*stack overflow\n");
  // A full value stack inside a catch is reported with the same text as too deep a recursion.
  EXPECT_EQ(run("caught_pusher", 0), "*Can't catch too deep recursion error.\n");
}

// An error raised because a stack is full still reaches the master: its
// error_handler (which calls a function of its own here) runs on frames and
// slots kept back for it, and the limits are back afterwards.
TEST_F(InterpControl, FullStacksStillReachTheMasterErrorHandler) {
  prog_builder mp("master.c");
  mp.variables = 1;
  int note = mp.function("note", 1, 0);
  // Stores the argument in global 0, where the test can read it after the run.
  mp.c.local(0).global_lvalue(0).op(F_VOID_ASSIGN).op(F_CONST0).ret();
  mp.function("error_handler", 2, 0);
  // The handler passes on its first argument, the error mapping. The call takes one more frame on
  // top of the handler's own, so a reserve of a single frame would not be enough.
  mp.c.local(0).op(F_CALL).u16(static_cast<unsigned>(note)).u8(1).ret();
  auto mbp = mp.build();
  test_object master(&mbp->prog, "master");

  prog_builder pb;
  int down = pb.function("down", 0, 0);
  // A call without arguments and without an end condition, so that the frames run out.
  pb.c.op(F_CALL).u16(static_cast<unsigned>(down)).u8(0).ret();
  pb.function("pusher", 0, 0);
  size_t top = pb.c.here();
  pb.c.op(F_CONST1).op(F_BBRANCH).back_to(top);
  finish(pb);

  master_ob = &master.ob;
  const struct {
    const char *f, *error;
  } cases[] = {{"down", "*Too deep recursion.\n"}, {"pusher", "*stack overflow\n"}};
  for (const auto &c : cases) {
    EXPECT_EQ(run(c.f, 0), c.error);
    // This has to be an ASSERT, because the next check reads the value as a mapping.
    ASSERT_EQ(master.vars[0].type, SV_MAPPING) << c.f;
    EXPECT_EQ(show(find_string_in_mapping(master.vars[0].u.map, "error")),
              std::string("\"") + c.error + "\"")
        << c.f;
    // If a limit stayed raised, ordinary code could use up the reserve and the next overflow would
    // have no room for the handler.
    EXPECT_EQ(control_stack_limit, control_stack_normal_limit) << c.f;
    EXPECT_EQ(end_of_stack, end_of_stack_normal) << c.f;
    // Releases the stored mapping and clears the variable, so that the second case can't pass the
    // type check with the first one's leftover.
    free_svalue(&master.vars[0]);
    master.vars[0] = const0;
  }
  master_ob = nullptr;
}

}  // namespace
