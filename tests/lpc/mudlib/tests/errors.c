// Errors as LPC code sees them: catch and throw, the texts of caught errors,
// the master's error_handler for caught errors, the state after a catch, and
// uncaught errors that fill a stack, which still reach the master.
inherit "/std/test";

void create() {
  area = "errors";
  cases = ({ "error_text", "error_text_newline_kept_once", "throw_value", "throw_no_master_call",
             "division_by_zero", "master_sees_caught_error", "error_in_other_object",
             "state_after_catch", "locals_after_catch", "call_other_missing_function",
             "call_other_missing_object" });
  later = ({ "recursion_reaches_master", "stack_overflow_reaches_master" });
}

mixed *test_error_text() { return ({ catch(error("x")), "*x\n" }); }

mixed *test_error_text_newline_kept_once() { return ({ catch(error("x\n")), "*x\n" }); }

mixed *test_throw_value() { return ({ catch(throw(({ 1, 2 }))), ({ 1, 2 }) }); }

mixed *test_throw_no_master_call() {
  int before = master()->query_caught_errors();

  catch(throw("thrown"));
  return ({ master()->query_caught_errors() - before, 0 });
}

mixed *test_division_by_zero() {
  int zero = 0;

  return ({ catch(load_object("/tests/data/thrower")->divide(1, zero)), "*Division by zero\n" });
}

mixed *test_master_sees_caught_error() {
  int before = master()->query_caught_errors();

  catch(error("seen by the master"));
  return ({ ({ master()->query_caught_errors() - before, master()->query_last_caught() }),
            ({ 1, "*seen by the master\n" }) });
}

mixed *test_error_in_other_object() {
  return ({ catch(load_object("/tests/data/thrower")->fail("from there")), "*from there\n" });
}

mixed *test_state_after_catch() {
  object before = this_object();

  catch(load_object("/tests/data/thrower")->fail("x"));
  return ({ ({ this_object() == before, load_object("/tests/data/thrower")->caller() }),
            ({ 1, this_object() }) });
}

mixed *test_locals_after_catch() {
  int a = 1, b = 2;

  catch {
    a = 10;
    error("stop");
    b = 20;
  };
  return ({ ({ a, b }), ({ 10, 2 }) });
}

mixed *test_call_other_missing_function() {
  return ({ load_object("/tests/data/thrower")->no_such_function(), 0 });
}

mixed *test_call_other_missing_object() {
  return ({ catch(call_other("/tests/data/no_such_file", "f")),
            "*call_other() couldn't find object\n" });
}

// Errors that fill a stack, raised outside any catch (from call-outs): the
// master's error_handler still runs and sees them.
int down(int n) { return down(n + 1); }

void start_later() {
  call_out("down", 1, 0);
  call_out((: load_object("/tests/data/big_literal")->make() :), 1);
  call_out("seen_by_master", 2);
}

void seen_by_master() {
  string *seen = master()->query_uncaught();

  report("recursion_reaches_master", member_array("*Too deep recursion.\n", seen) >= 0, 1);
  report("stack_overflow_reaches_master", member_array("*stack overflow\n", seen) >= 0, 1);
}
