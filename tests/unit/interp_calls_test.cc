// Calls: argument and local layout, varargs, local and inherited calls with
// overriding, applies with visibility and the cache, call_other between
// objects, the call-chain efuns, and the master's error handler.
#include "interp_harness.h"

using namespace interp_test;

namespace {

class InterpCalls : public InterpTest {};

// ({ a, b, c }) of the function's first three slots.
void return_slots(code_buf &c, int n) {
  // Slots are numbered from 0 with the arguments first and the locals after them, so pushing them
  // in order gives an array in declaration order.
  for (int i = 0; i < n; ++i) c.local(static_cast<unsigned>(i));
  c.op(F_AGGREGATE).u16(static_cast<unsigned>(n)).ret();
}

// Missing arguments are filled with undefined, surplus ones are dropped, and a true varargs
// function gathers the rest into an array in its last parameter, an empty one if nothing is left
// over. The expected strings show the slots as the callee sees them: four arguments to two() leave
// ({1,2,undef}).
TEST_F(InterpCalls, ArgumentsAndLocalsLayout) {
  prog_builder pb;
  pb.function("two", 2, 1);  // (a, b) with one local
  return_slots(pb.c, 3);
  pb.function("rest", 2, 0, FUNC_TRUE_VARARGS);  // (a, b...)
  return_slots(pb.c, 2);
  int callee = pb.function("callee", 1, 0);
  pb.c.local(0).number(1).op(F_ADD).ret();
  pb.function("caller", 0, 0);  // callee(41) through the call instruction
  pb.c.number(41).op(F_CALL).u16(static_cast<unsigned>(callee)).u8(1).ret();
  // callee(...({ 9 })) through expand_varargs
  pb.function("spread", 1, 0);
  // The encoded argument count is 1 and covers the array. Expansion puts the element 9 in its
  // place, so callee receives one argument and returns 9 + 1.
  pb.c.local(0)
      .op(F_EXPAND_VARARGS)
      .u8(0)
      .op(F_CALL)
      .u16(static_cast<unsigned>(callee))
      .u8(1)
      .ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "calls");

  push_number(1);
  EXPECT_EQ(call(&o.ob, "two", 1), "({1,undef,undef})");
  push_number(1);
  push_number(2);
  push_number(3);
  push_number(4);
  EXPECT_EQ(call(&o.ob, "two", 4), "({1,2,undef})");
  EXPECT_EQ(call(&o.ob, "two", 0), "({undef,undef,undef})");
  push_number(1);
  EXPECT_EQ(call(&o.ob, "rest", 1), "({1,({})})");
  EXPECT_EQ(call(&o.ob, "rest", 0), "({undef,({})})");
  push_number(1);
  push_number(2);
  push_number(3);
  EXPECT_EQ(call(&o.ob, "rest", 3), "({1,({2,3})})");
  EXPECT_EQ(call(&o.ob, "caller", 0), "42");
  array *a = allocate_array(1);
  a->item[0].u.number = 9;
  push_refed_array(a);
  EXPECT_EQ(call(&o.ob, "spread", 1), "10");
  EXPECT_EQ(num_varargs, 0);
  push_number(1);
  EXPECT_EQ(call(&o.ob, "missing", 1), "<not found>");
}

TEST_F(InterpCalls, InheritanceOverridingAndInheritedCalls) {
  // base: f() returns 1; g() returns f() (reaches an override); set(x)
  // stores global 0; get() reads global 0.
  prog_builder base("base.c");
  base.variables = 1;
  int bf = base.function("f", 0, 0);
  base.c.number(1).ret();
  base.function("g", 0, 0);
  base.c.op(F_CALL).u16(static_cast<unsigned>(bf)).u8(0).ret();
  base.function("set", 1, 0);
  // F_ASSIGN leaves the assigned value on the stack, where it becomes the return value of set;
  // F_VOID_ASSIGN, used elsewhere in these tests, leaves nothing.
  base.c.local(0).global_lvalue(0).op(F_ASSIGN).ret();
  base.function("get", 0, 0);
  base.c.global(0).ret();
  auto bbp = base.build();

  // derived: inherits base (indices 0..3, variable 0), overrides f (index 0
  // becomes its own definition), has its own variable 1 and functions
  // h() = ::f(), mine() = global 1 + get().
  prog_builder dp("derived.c");
  dp.variables = 2;
  // Indices 0..3 come from base; the override of f is built as index 4 and
  // then moved onto index 0, as the compiler gives an override the index it
  // overrides.
  dp.inherit_all(bbp.get(), 0);
  int df = dp.function("f", 0, 0);
  dp.c.number(2).ret();
  dp.function("h", 0, 0);
  // The operands are the number of the inherit, the function's index within that base program, and
  // the argument count. Because the program is named explicitly, the override at index 0 of the
  // derived program plays no part.
  dp.c.op(F_CALL_INHERITED).u8(0).u16(static_cast<unsigned>(bf)).u8(0).ret();
  dp.function("mine", 0, 0);
  dp.c.number(5).global_lvalue(1).op(F_ASSIGN).op(F_POP);
  dp.c.global(1).op(F_CALL).u16(3).u8(0).op(F_ADD).ret();
  auto dbp = dp.build();
  // Index 0 (base's f) now stands for the override: an own entry.
  dbp->flags[0] = 0;
  dbp->entries[0] = dbp->entries[df];
  for (auto &def : dbp->defs)
    if (def.function_index == df) def.function_index = 0;

  test_object o(&dbp->prog, "derived");
  EXPECT_EQ(call(&o.ob, "g", 0), "2") << "inherited code reaches the override";
  EXPECT_EQ(call(&o.ob, "h", 0), "1") << "::f() runs the inherited definition";
  push_number(7);
  // set has to run before get and mine: it stores 7 in global 0, which get returns, and mine adds
  // that to its own global 1, 5 + 7 = 12.
  EXPECT_EQ(call(&o.ob, "set", 1), "7");
  EXPECT_EQ(call(&o.ob, "get", 0), "7");
  EXPECT_EQ(call(&o.ob, "mine", 0), "12");
  EXPECT_EQ(show(&o.vars[0]), "7");
  EXPECT_EQ(show(&o.vars[1]), "5");
}

TEST_F(InterpCalls, UndefinedFunctionAndVisibility) {
  prog_builder pb;
  // A prototype takes a function index but has no body. A call by index can therefore be encoded
  // and fails when it runs, while a lookup by name does not find the function.
  int proto = pb.prototype("later", 0);
  pb.function("use", 0, 0);
  pb.c.op(F_CALL).u16(static_cast<unsigned>(proto)).u8(0).ret();
  pb.function("hidden", 0, 0, DECL_STATIC);
  pb.c.number(3).ret();
  int cother = pb.string("hidden");
  // call_other(this_object(), "hidden") from inside the object
  pb.function("self_call", 0, 0);
  pb.c.efun(F_THIS_OBJECT, 0).str(static_cast<unsigned>(cother)).efun(F_CALL_OTHER, 2).ret();
  // call_other(ob, "hidden") on another object
  pb.function("other_call", 1, 0);
  pb.c.local(0).str(static_cast<unsigned>(cother)).efun(F_CALL_OTHER, 2).ret();
  auto bp = pb.build();
  test_object a(&bp->prog, "a");
  test_object b(&bp->prog, "b");
  EXPECT_EQ(call(&a.ob, "use", 0), "*Undefined function: later\n");
  EXPECT_EQ(call(&a.ob, "later", 0), "<not found>");
  EXPECT_EQ(call(&a.ob, "hidden", 0), "3") << "the driver may call static functions";
  push_object(&b.ob);
  EXPECT_EQ(call(&a.ob, "other_call", 1), "undef") << "hidden from another object";
  // This allowed call comes between two refused ones for the same program and name, so the last
  // refusal is decided with the function already looked up successfully.
  EXPECT_EQ(call(&b.ob, "self_call", 0), "3") << "an object may call its own";
  push_object(&b.ob);
  EXPECT_EQ(call(&a.ob, "other_call", 1), "undef")
      << "the cache keeps the location, not the answer";
}

TEST_F(InterpCalls, CallOtherAndTheCallChain) {
  prog_builder pb;
  int s_f = pb.string("f");
  pb.string("nonesuch");
  // f(x): ({ x * 2, previous_object(), this_object(), origin(), call_stack(3) })
  pb.function("f", 1, 0);
  pb.c.local(0).number(2).op(F_MULTIPLY);
  pb.c.op(F_CONST0).op(F_PREVIOUS_OBJECT);
  pb.c.efun(F_THIS_OBJECT, 0);
  pb.c.efun(F_ORIGIN, 0);
  pb.c.number(3).op(F_CALL_STACK);
  pb.c.op(F_AGGREGATE).u16(5).ret();
  // g(ob): call_other(ob, "f", 21)
  pb.function("g", 1, 0);
  pb.c.local(0).str(static_cast<unsigned>(s_f)).number(21).efun(F_CALL_OTHER, 3).ret();
  // h(ob): call_other(ob, "nonesuch")
  pb.function("h", 1, 0);
  pb.c.local(0).str(2).efun(F_CALL_OTHER, 2).ret();
  // arr(ob): call_other(ob, ({ "f", 4 }))
  pb.function("arr", 1, 0);
  // The 0 pushed first is the index for F_INDEX at the end, which expects it below the array. The
  // array that call_other receives as second argument holds the function name followed by its
  // arguments, and element 0 of the result is 4 * 2 = 8.
  pb.c.op(F_CONST0).local(0).str(static_cast<unsigned>(s_f)).number(4).op(F_AGGREGATE).u16(2);
  pb.c.efun(F_CALL_OTHER, 2).op(F_INDEX).ret();
  // names(): call_stack(2); all(): previous_object(-1); bad(n): previous_object(n)
  pb.function("names", 0, 0);
  pb.c.number(2).op(F_CALL_STACK).ret();
  pb.function("stack", 1, 0);
  pb.c.local(0).op(F_CALL_STACK).ret();
  pb.function("prev", 1, 0);
  pb.c.local(0).op(F_PREVIOUS_OBJECT).ret();
  auto bp = pb.build();
  test_object x(&bp->prog, "x");
  test_object y(&bp->prog, "y");

  push_object(&y.ob);
  // f runs in y and was called from x. call_stack(3) lists the origins from the innermost call
  // outwards: f was reached by call_other, g by the driver.
  EXPECT_EQ(call(&x.ob, "g", 1),
            "({42,OBJ(x),OBJ(y),\"call_other\",({\"call_other\",\"driver\"})})");
  push_number(5);
  EXPECT_EQ(call(&y.ob, "f", 1), "({10,0,OBJ(y),\"driver\",({\"driver\"})})");
  push_object(&y.ob);
  EXPECT_EQ(call(&x.ob, "h", 1), "undef");
  push_object(&y.ob);
  EXPECT_EQ(call(&x.ob, "arr", 1), "8");
  EXPECT_EQ(call(&x.ob, "names", 0), "({\"names\"})");
  // 4 and -1 lie just outside the accepted range 0 to 3. For previous_object, -1 asks for the
  // whole chain, here empty, -2 is an error, and a depth beyond the chain gives 0.
  push_number(4);
  EXPECT_EQ(call(&x.ob, "stack", 1), "*First argument of call_stack() must be 0, 1, 2, or 3.\n");
  push_number(-1);
  EXPECT_EQ(call(&x.ob, "stack", 1), "*First argument of call_stack() must be 0, 1, 2, or 3.\n");
  push_number(-1);
  EXPECT_EQ(call(&x.ob, "prev", 1), "({})");
  push_number(-2);
  EXPECT_EQ(call(&x.ob, "prev", 1), "*Illegal negative argument to previous_object()\n");
  push_number(1);
  EXPECT_EQ(call(&x.ob, "prev", 1), "0");
}

TEST_F(InterpCalls, ApplyCacheCountsHitsAndMisses) {
  prog_builder pb;
  pb.function("f", 0, 0);
  pb.c.number(1).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "cached");
  // The counters are running totals, so the differences from these starting values are what
  // counts. The first call of each name misses and the second hits: four calls, two hits.
  unsigned long calls = apply_low_call_others, hits = apply_low_cache_hits;
  const char *name = "f";
  EXPECT_EQ(call(&o.ob, name, 0), "1");
  EXPECT_EQ(call(&o.ob, name, 0), "1");
  EXPECT_EQ(call(&o.ob, "no_such_function", 0), "<not found>");
  EXPECT_EQ(call(&o.ob, "no_such_function", 0), "<not found>");
  EXPECT_EQ(apply_low_call_others - calls, 4u);
  EXPECT_EQ(apply_low_cache_hits - hits, 2u)
      << "one hit each for the function and the negative entry";
  outbuf ob;
  outbuf_zero(&ob);
  EXPECT_GT(print_cache_stats(&ob, 1), 0);
  std::string report(ob.buffer, static_cast<size_t>(ob.real_size));
  // The report has to be copied before the buffer is freed, and outbuf_zero must reset ob before
  // it is used again, as it would otherwise still point to the freed buffer.
  free_malloced_string(ob.buffer);
  outbuf_zero(&ob);
  EXPECT_GT(print_cache_stats(&ob, -1), 0);
  EXPECT_EQ(ob.real_size, 0);
  EXPECT_EQ(report.substr(0, 59), "Function cache information\n-------------------------------\n");
  EXPECT_NE(report.find("cache size:           16384\n"), std::string::npos) << report;
}

TEST_F(InterpCalls, SafeApplyAndTheMasterErrorHandler) {
  // The master stores the mapping it is given (and the caught flag).
  prog_builder mp("master.c");
  mp.variables = 2;
  mp.function("error_handler", 2, 0);
  mp.c.local(0).global_lvalue(0).op(F_VOID_ASSIGN);
  mp.c.local(1).global_lvalue(1).op(F_VOID_ASSIGN);
  mp.c.op(F_CONST0).ret();
  auto mbp = mp.build();
  test_object master(&mbp->prog, "master");

  prog_builder pb;
  int s_boom = pb.string("boom");
  pb.function("fail", 1, 0);
  pb.c.str(static_cast<unsigned>(s_boom)).efun(F_ERROR, 1).op(F_CONST0).ret();
  pb.function("caught", 0, 0);
  // fwd emits F_CATCH with an offset still to be filled in, and land sets it to the place after
  // F_END_CATCH. Execution continues there when the error is caught, with the message as the value
  // that ret returns.
  size_t c = pb.c.fwd(F_CATCH);
  pb.c.str(static_cast<unsigned>(s_boom)).efun(F_ERROR, 1).op(F_END_CATCH);
  pb.c.land(c);
  pb.c.ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "victim");

  push_number(1);
  // No master is set yet. The error still ends in a null result, and the stack is back at its
  // empty position, start_of_stack - 1, so the pushed argument was removed during unwinding.
  EXPECT_EQ(safe_apply("fail", &o.ob, 1, CALLER_DRIVER), nullptr);
  EXPECT_EQ(sp, start_of_stack - 1);
  EXPECT_EQ(apply_master_ob("error_handler", 0), APPLY_NO_MASTER);

  master_ob = &master.ob;
  push_number(1);
  EXPECT_EQ(call(&o.ob, "fail", 1), "*boom\n");
  ASSERT_EQ(master.vars[0].type, SV_MAPPING);
  mapping *m = master.vars[0].u.map;
  EXPECT_EQ(show(find_string_in_mapping(m, "error")), "\"*boom\n\"");
  EXPECT_EQ(show(find_string_in_mapping(m, "program")), "\"test.c\"");
  EXPECT_EQ(show(find_string_in_mapping(m, "object")), "OBJ(victim)");
  EXPECT_EQ(show(find_string_in_mapping(m, "file")), "\"test.c\"");
  EXPECT_EQ(show(find_string_in_mapping(m, "line")), "1");
  svalue *trace = find_string_in_mapping(m, "trace");
  ASSERT_EQ(trace->type, SV_ARRAY);
  ASSERT_EQ(trace->u.arr->size, 1);
  mapping *frame = trace->u.arr->item[0].u.map;
  EXPECT_EQ(show(find_string_in_mapping(frame, "function")), "\"fail\"");
  EXPECT_EQ(show(find_string_in_mapping(frame, "arguments")), "({1})");
  EXPECT_EQ(show(&master.vars[1]), "undef") << "an uncaught error passes one argument";

  EXPECT_EQ(call(&o.ob, "caught", 0), "\"*boom\n\"");
  EXPECT_EQ(show(&master.vars[1]), "1") << "a caught error passes 1 as well";
  EXPECT_EQ(show(find_string_in_mapping(master.vars[0].u.map, "error")), "\"*boom\n\"");
  // master is a local object, so the global pointer must be cleared before it goes out of scope.
  master_ob = nullptr;
}

TEST_F(InterpCalls, AnErrorInTheMasterHandlerDoesNotRecurse) {
  prog_builder mp("master.c");
  int s_bad = mp.string("handler broke");
  mp.function("error_handler", 2, 0);
  mp.c.str(static_cast<unsigned>(s_bad)).efun(F_ERROR, 1).op(F_CONST0).ret();
  auto mbp = mp.build();
  test_object master(&mbp->prog, "master");
  prog_builder pb;
  int s_boom = pb.string("boom");
  pb.function("fail", 0, 0);
  pb.c.str(static_cast<unsigned>(s_boom)).efun(F_ERROR, 1).op(F_CONST0).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "victim");
  master_ob = &master.ob;
  testing::internal::CaptureStderr();
  // The handler's own error replaces boom as the reported result. The handler is not called a
  // second time for it; the failure is written to stderr instead.
  EXPECT_EQ(call(&o.ob, "fail", 0), "*handler broke\n");
  std::string log = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix, so further log output after this text is accepted.
  // The trace lists the outermost frame first, with error_handler running on top of fail.
  EXPECT_EQ(
      log.rfind(
          "Error in error handler: handler broke\n"
          "program: /master.c, object: /master, file: /master.c:1\n"
          "'           fail' in '              test.c' ('              victim') /test.c:1\n"
          "arguments were ()\n"
          "'  error_handler' in '            master.c' ('              master') /master.c:1\n",
          0),
      0u)
      << log;
  // Both counters must be back at 0 although the handler was left through an error, as a leftover
  // count would carry over into the next error.
  EXPECT_EQ(num_mudlib_error, 0);
  EXPECT_EQ(num_error, 0);
  master_ob = nullptr;
}

}  // namespace

namespace {

class InterpTraces : public InterpTest {};

TEST_F(InterpTraces, UncaughtErrorsWriteTheLocationAndTheTrace) {
  prog_builder pb;
  int s_boom = pb.string("boom");
  int inner = pb.function("inner", 2, 1);
  // inner has two arguments in slots 0 and 1, so slot 2 is its local; the trace prints its value 9
  // apart from the arguments.
  pb.c.number(9).op(F_VOID_ASSIGN_LOCAL).u8(2);
  pb.c.str(static_cast<unsigned>(s_boom)).efun(F_ERROR, 1).op(F_CONST0).ret();
  pb.function("outer", 0, 0);
  pb.c.number(1)
      .str(static_cast<unsigned>(s_boom))
      .op(F_CALL)
      .u16(static_cast<unsigned>(inner))
      .u8(2)
      .ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "victim");
  testing::internal::CaptureStderr();
  EXPECT_EQ(call(&o.ob, "outer", 0), "*boom\n");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "No error handler for error: boom\n"
            "program: /test.c, object: /victim, file: /test.c:1\n"
            "'          outer' in '              test.c' ('              victim') /test.c:2\n"
            "arguments were ()\n"
            "'          inner' in '              test.c' ('              victim') /test.c:1\n"
            "arguments were (1,\"boom\")\n"
            "locals were: 9\n");
}

TEST_F(InterpTraces, AnErrorInAHeartBeatTurnsItOff) {
  prog_builder pb;
  int s_boom = pb.string("boom");
  pb.function("heart_beat", 0, 0);
  pb.c.str(static_cast<unsigned>(s_boom)).efun(F_ERROR, 1).op(F_CONST0).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "beater");
  // The flag and the global pointer together stand for a heart beat in progress; the error must
  // clear both.
  o.ob.flags |= O_HEART_BEAT;
  current_heart_beat = &o.ob;
  testing::internal::CaptureStderr();
  EXPECT_EQ(call(&o.ob, "heart_beat", 0), "*boom\n");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Heart beat in beater turned off.\n"), std::string::npos) << log;
  EXPECT_FALSE(o.ob.flags & O_HEART_BEAT);
  EXPECT_EQ(current_heart_beat, nullptr);
}

TEST_F(InterpTraces, CallStackKindsAndCallsOnManyObjects) {
  prog_builder pb;
  int s_f = pb.string("f");
  pb.function("f", 1, 0);  // ({ x + 1, call_stack(0), call_stack(1) })
  pb.c.local(0).number(1).op(F_ADD).number(0).op(F_CALL_STACK).number(1).op(F_CALL_STACK);
  pb.c.op(F_AGGREGATE).u16(3).ret();
  pb.function("many", 2, 0);  // call_other(({ a, 0, b }), "f", 1)
  pb.c.local(0).op(F_CONST0).local(1).op(F_AGGREGATE).u16(3);
  pb.c.str(static_cast<unsigned>(s_f)).number(1).efun(F_CALL_OTHER, 3).ret();
  auto bp = pb.build();
  test_object a(&bp->prog, "a");
  test_object b(&bp->prog, "b");
  push_number(4);
  EXPECT_EQ(call(&a.ob, "f", 1), "({5,({\"/test.c\"}),({OBJ(a)})})");
  push_object(&a.ob);
  push_object(&b.ob);
  // call_stack(0) gives program names and call_stack(1) objects, innermost frame first. The 0
  // between the two targets yields 0 in its place, so the results keep the positions of the
  // targets; for b the frames are f in b and many in a.
  EXPECT_EQ(call(&a.ob, "many", 2),
            "({({2,({\"/test.c\",\"/test.c\"}),({OBJ(a),OBJ(a)})}),0,"
            "({2,({\"/test.c\",\"/test.c\"}),({OBJ(b),OBJ(a)})})})");
}

}  // namespace

namespace {

class InterpEntries : public InterpTest {};

TEST_F(InterpEntries, SimulEfunsInitialisersAndHeartBeatCalls) {
  // The simul_efun object: twice(x) returns x * 2 and reports its origin.
  prog_builder sp_("simul.c");
  int twice = sp_.function("twice", 1, 0);
  sp_.c.local(0).number(2).op(F_MULTIPLY).efun(F_ORIGIN, 0).op(F_CONST0).op(F_PREVIOUS_OBJECT);
  sp_.c.op(F_AGGREGATE).u16(3).ret();
  auto sbp = sp_.build();
  test_object simul(&sbp->prog, "simul");
  // The instruction carries a simul_efun number, and this table turns it into a function index of
  // the simul_efun object. -1 marks number 0 as withdrawn, which raises the error expected below.
  int table[] = {-1, twice};

  prog_builder pb;
  pb.variables = 1;
  pb.function("use", 0, 0);  // twice(21) through simul_efun 1
  pb.c.number(21).op(F_SIMUL_EFUN).u16(1).u8(1).ret();
  pb.function("gone", 0, 0);  // simul_efun 0 is no longer defined
  pb.c.number(21).op(F_SIMUL_EFUN).u16(0).u8(1).ret();
  pb.function("beat", 0, 0);  // g = this_object()
  pb.c.efun(F_THIS_OBJECT, 0).global_lvalue(0).op(F_VOID_ASSIGN).op(F_CONST0).ret();
  pb.function("#global_init#", 0, 0, DECL_PRIVATE);  // g = 5
  pb.c.number(5).global_lvalue(0).op(F_VOID_ASSIGN).op(F_CONST0).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "user");

  simul_efun_ob = &simul.ob;
  simul_efun_index = table;
  num_simul_efun = 2;
  EXPECT_EQ(call(&o.ob, "use", 0), "({42,\"simul\",OBJ(user)})");
  EXPECT_EQ(call(&o.ob, "gone", 0), "*Function is no longer a simul_efun.\n");
  simul_efun_ob = nullptr;
  simul_efun_index = nullptr;
  num_simul_efun = 0;

  o.ob.flags |= O_RESET_STATE;
  call___INIT(&o.ob);
  EXPECT_EQ(show(&o.vars[0]), "5");
  EXPECT_FALSE(o.ob.flags & O_RESET_STATE);

  current_heart_beat = &o.ob;
  // Index 2 is beat, the third function defined above, so the number changes if one is inserted
  // before it. No object is passed; this_object() comes out as the one in current_heart_beat.
  call_function(&bp->prog, 2);
  current_heart_beat = nullptr;
  EXPECT_EQ(show(&o.vars[0]), "OBJ(user)");
  // The global now refers to the object that owns it. Releasing that reference and storing 0
  // breaks the cycle before o is torn down.
  free_svalue(&o.vars[0]);
  o.vars[0] = const0;
  EXPECT_EQ(sp, start_of_stack - 1);
}

TEST_F(InterpEntries, ConstructorsPushesAndDestructedObjects) {
  prog_builder pb;
  pb.variables = 2;
  pb.classes.push_back({0, 2, 0, 0});
  int s_a = pb.string("a");
  pb.function("cls", 0, 0);  // new class with members 1, 2; and an empty one
  pb.c.number(1).number(2).op(F_NEW_CLASS).u8(0).op(F_NEW_EMPTY_CLASS).u8(0);
  pb.c.op(F_AGGREGATE).u16(2).ret();
  pb.function("assoc", 0, 0);  // ([ "a" : 1, 2 : 3 ])
  pb.c.str(static_cast<unsigned>(s_a))
      .number(1)
      .number(2)
      .number(3)
      .op(F_AGGREGATE_ASSOC)
      .u16(4)
      .ret();
  pb.function("multi", 1, 1);  // push string a, int 7, global 1, local 0 at once
  pb.c.number(9).global_lvalue(1).op(F_VOID_ASSIGN);
  // A multi push packs four pushes into a count byte and four item bytes. The string index has to
  // be below 64 to fit an item, which holds for a program with this few strings.
  pb.c.op(F_PUSH).u8(4).u8(make_push_item(PUSH_STRING, static_cast<unsigned>(s_a)));
  pb.c.u8(make_push_item(PUSH_NUMBER, 7))
      .u8(make_push_item(PUSH_GLOBAL, 1))
      .u8(make_push_item(PUSH_LOCAL, 0));
  pb.c.op(F_AGGREGATE).u16(4).ret();
  pb.function("read_dead", 1, 0);  // ({ x, x }) where x holds a destructed object
  pb.c.local(0).local(0).op(F_AGGREGATE).u16(2).ret();
  pb.function("transfer", 1, 0);
  pb.c.op(F_TRANSFER_LOCAL).u8(0).ret();
  pb.function("dead_global", 0, 0);  // g0 read as 0, and stays 0
  pb.c.global(0).ret();
  pb.function("temp_member", 0, 0);  // (new empty class)->m0 = 5, twice
  pb.c.number(5).op(F_NEW_EMPTY_CLASS).u8(0).op(F_MEMBER_LVALUE).u8(0).op(F_ASSIGN).op(F_POP);
  pb.c.number(6).op(F_NEW_EMPTY_CLASS).u8(0).op(F_MEMBER_LVALUE).u8(0).op(F_ASSIGN).ret();
  pb.function("negbyte", 0, 0);
  // F_NBYTE negates its operand after reading it as unsigned, so 200 gives -200; F_BYTE gives 200,
  // not -56.
  pb.c.op(F_NBYTE).u8(200).op(F_BYTE).u8(200).op(F_REAL).f32(0.5f).op(F_AGGREGATE).u16(3).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ctor");
  test_object dead(&bp->prog, "dead");

  EXPECT_EQ(call(&o.ob, "cls", 0), "({CLASS(1,2),CLASS(0,0)})");
  EXPECT_EQ(call(&o.ob, "assoc", 0), "([\"a\":1,2:3])");
  push_number(4);
  EXPECT_EQ(call(&o.ob, "multi", 1), "({\"a\",7,9,4})");
  EXPECT_EQ(call(&o.ob, "negbyte", 0), "({-200,200,0.5f})");
  EXPECT_EQ(call(&o.ob, "temp_member", 0), "6");
  push_str("moved");
  EXPECT_EQ(call(&o.ob, "transfer", 1), "\"moved\"");

  // Setting the flag is enough to make the object count as destructed; its memory stays valid, so
  // references to it can still be released.
  dead.ob.flags |= O_DESTRUCTED;
  push_object(&dead.ob);
  EXPECT_EQ(call(&o.ob, "read_dead", 1), "({0,0})");
  push_object(&dead.ob);
  EXPECT_EQ(call(&o.ob, "transfer", 1), "0");
  o.vars[0].type = SV_OBJECT;
  o.vars[0].subtype = 0;
  o.vars[0].u.ob = &dead.ob;
  // The variable is filled by hand and so needs its own reference. Reading it through dead_global
  // finds the destructed object, releases that reference and leaves 0 in the variable.
  ref_record(&dead.ob);
  EXPECT_EQ(call(&o.ob, "dead_global", 0), "0");
  EXPECT_EQ(show(&o.vars[0]), "0");
  EXPECT_EQ(dead.ob.ref, 1) << "the variable's reference was released";
}

}  // namespace

namespace {

object *named_target = nullptr;
// The hook is a plain function without a context argument, so the object it hands out for "target"
// is kept in a file-level pointer.
object *find_named(const char *name) {
  return std::strcmp(name, "target") == 0 ? named_target : nullptr;
}

TEST_F(InterpEntries, CallOtherByName) {
  prog_builder pb;
  int s_f = pb.string("f");
  int s_target = pb.string("target");
  int s_none = pb.string("nobody");
  pb.function("f", 0, 0);
  pb.c.efun(F_THIS_OBJECT, 0).ret();
  pb.function("by_name", 0, 0);
  pb.c.str(static_cast<unsigned>(s_target))
      .str(static_cast<unsigned>(s_f))
      .efun(F_CALL_OTHER, 2)
      .ret();
  pb.function("nobody", 0, 0);
  pb.c.str(static_cast<unsigned>(s_none))
      .str(static_cast<unsigned>(s_f))
      .efun(F_CALL_OTHER, 2)
      .ret();
  pb.function("mixed_list", 0, 0);  // call_other(({ "target", "nobody", 3 }), "f")
  pb.c.str(static_cast<unsigned>(s_target)).str(static_cast<unsigned>(s_none)).number(3);
  pb.c.op(F_AGGREGATE).u16(3).str(static_cast<unsigned>(s_f)).efun(F_CALL_OTHER, 2).ret();
  auto bp = pb.build();
  test_object caller(&bp->prog, "caller");
  test_object target(&bp->prog, "target");
  named_target = &target.ob;
  find_object_hook = find_named;
  // A lone name that cannot be resolved raises an error, while in a list the nobody entry and the
  // number 3 yield 0 and the remaining target is still called.
  EXPECT_EQ(call(&caller.ob, "by_name", 0), "OBJ(target)");
  EXPECT_EQ(call(&caller.ob, "nobody", 0), "*call_other() couldn't find object\n");
  EXPECT_EQ(call(&caller.ob, "mixed_list", 0), "({OBJ(target),0,0})");
  // find_named still returns the target, but an object that the visibility hook rejects is treated
  // as not found.
  object_visible_hook = [](object *) { return false; };
  EXPECT_EQ(call(&caller.ob, "by_name", 0), "*call_other() couldn't find object\n");
  EXPECT_EQ(call(&caller.ob, "mixed_list", 0), "({0,0,0})");
  object_visible_hook = nullptr;
  find_object_hook = nullptr;
  named_target = nullptr;
}

// The array of targets is held while the calls run and released after them,
// also when one of them raises.
TEST_F(InterpEntries, CallOtherOnAnArrayReleasesTheTargets) {
  prog_builder pb;
  int s_boom = pb.string("boom");
  pb.function("f", 0, 0);
  pb.c.number(1).ret();
  pb.function("fail", 0, 0);
  pb.c.str(static_cast<unsigned>(s_boom)).efun(F_ERROR, 1).op(F_CONST0).ret();
  pb.function("to_all", 2, 0);  // call_other(targets, name)
  pb.c.local(0).local(1).efun(F_CALL_OTHER, 2).ret();
  auto bp = pb.build();
  test_object caller(&bp->prog, "caller");
  test_object target(&bp->prog, "target");
  array *targets = allocate_array(2);
  for (int i = 0; i < 2; ++i) {
    targets->item[i].type = SV_OBJECT;
    targets->item[i].u.ob = &target.ob;
    // Each element owns a reference to the target; free_array at the end gives them back along
    // with the array.
    ref_record(&target.ob);
  }
  const struct { const char *name, *result; } cases[] = {{"f", "({1,1})"}, {"fail", "*boom\n"}};
  for (const auto &c : cases) {
    // push_array adds a reference for the stack, so the count must come back to the test's own 1
    // after the call, both on return and when fail raises and the stack is unwound.
    push_array(targets);
    copy_and_push_string(c.name);
    EXPECT_EQ(call(&caller.ob, "to_all", 2), c.result) << c.name;
    EXPECT_EQ(targets->ref, 1) << c.name;
  }
  free_array(targets);
}

}  // namespace

namespace {

TEST_F(InterpEntries, ThrowInsideCatchSkipsTheMasterAndCallOutsSeeStatics) {
  prog_builder mp("master.c");
  mp.variables = 1;
  mp.function("error_handler", 2, 0);
  mp.c.local(0).global_lvalue(0).op(F_VOID_ASSIGN).op(F_CONST0).ret();
  auto mbp = mp.build();
  test_object master(&mbp->prog, "master");

  prog_builder pb;
  pb.function("thrower", 0, 0);
  size_t c = pb.c.fwd(F_CATCH);
  pb.c.number(3).efun(F_THROW, 1).op(F_END_CATCH);
  pb.c.land(c);
  pb.c.ret();
  pb.function("hidden", 0, 0, DECL_STATIC);
  pb.c.number(11).ret();
  // A loop over locals 0 (i) and 1 (a destructed object): compares 0 < 0.
  pb.function("dead_bound", 2, 0);
  size_t top = pb.c.here();
  // The loop has no body: the condition branches back to itself while local 0 is less than local
  // 1. The destructed object is read as 0, and 0 < 0 ends the loop at once.
  pb.c.op(F_LOOP_COND_LOCAL).u8(0).u8(1).back_to(top);
  pb.c.local(1).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "thrower");
  test_object other(&bp->prog, "other");
  test_object dead(&bp->prog, "dead");

  master_ob = &master.ob;
  testing::internal::CaptureStderr();
  EXPECT_EQ(call(&o.ob, "thrower", 0), "3");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing is logged for a throw";
  EXPECT_EQ(show(&master.vars[0]), "undef") << "the master is not told";
  master_ob = nullptr;

  // From another object's code, a static function is hidden from a
  // call_other but runs for a call-out.
  current_object = &other.ob;
  EXPECT_EQ(apply("hidden", &o.ob, 0, CALLER_CALL_OTHER), nullptr);
  svalue *r = apply("hidden", &o.ob, 0, CALLER_CALL_OUT);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(show(r), "11");
  current_object = nullptr;

  dead.ob.flags |= O_DESTRUCTED;
  push_number(0);
  push_object(&dead.ob);
  EXPECT_EQ(call(&o.ob, "dead_bound", 2), "0") << "the destructed object became 0 in the local";
  EXPECT_EQ(dead.ob.ref, 1);
}

}  // namespace

namespace {

TEST_F(InterpEntries, ShadowsTakeCallsUnlessTheyComeFromTheShadow) {
  prog_builder base("base.c");
  int b_base = base.string("base");
  int b_h = base.string("base h");
  base.function("f", 0, 0);
  base.c.str(static_cast<unsigned>(b_base)).ret();
  base.function("h", 0, 0);
  base.c.str(static_cast<unsigned>(b_h)).ret();
  auto bbp = base.build();

  prog_builder shadow("shadow.c");
  int s_shadow = shadow.string("shadow");
  int s_f = shadow.string("f");
  shadow.function("f", 0, 0);
  shadow.c.str(static_cast<unsigned>(s_shadow)).ret();
  shadow.function("via", 1, 0);  // call_other(ob, "f") from inside the shadow
  shadow.c.local(0).str(static_cast<unsigned>(s_f)).efun(F_CALL_OTHER, 2).ret();
  auto sbp = shadow.build();

  test_object o(&bbp->prog, "o");
  test_object s(&sbp->prog, "s");
  // The two pointers form the link: o.ob.shadowed leads to the object that takes its calls,
  // s.ob.shadowing back to the one behind it. f on o thus goes to s, and h, which s lacks, is
  // answered by o.
  o.ob.shadowed = &s.ob;
  s.ob.shadowing = &o.ob;
  EXPECT_EQ(call(&o.ob, "f", 0), "\"shadow\"");
  EXPECT_EQ(call(&o.ob, "h", 0), "\"base h\"") << "falls through to the shadowed object";
  // Here the caller is the shadow, so the call goes to o's own f. Were it redirected, a shadow
  // could not reach the function it covers.
  push_object(&o.ob);
  EXPECT_EQ(call(&s.ob, "via", 1), "\"base\"") << "a shadow reaches the object it shadows";
  // Both are local objects, so the link is taken down before either is destroyed.
  o.ob.shadowed = nullptr;
  s.ob.shadowing = nullptr;
}

}  // namespace
