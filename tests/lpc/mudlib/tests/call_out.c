// Call-outs: scheduling, handles, finding and removing by handle and by
// name, call_out_info, and, with the main loop running, what runs when and
// in which order: delays of 0 and below, call-outs due in the same second,
// function pointers with bound arguments, destructed objects and arguments,
// and the seconds that a blocked loop missed.  The heart beat of this object
// counts the passes, so that a call-out can tell which pass it ran in.
inherit "/std/test";

#define HELPER "/tests/data/co_helper"
// Real time the busy call-out blocks the loop for.
#define BLOCK_USEC 3500000

int passes;
string *marks = ({ });
string *order = ({ });
mixed *fp_args;
mixed arg_seen = "not called";
int helper_ran_count;
mixed *missed = ({ });
object giver_seen, living_seen, plain_seen;

void create() {
  area = "call_out";
  cases = ({ "zero_delay_is_one_second", "negative_delay_is_one_second", "long_delay_left",
             "rounds_in_one_slot", "handles", "remove_by_handle_from_other", "remove_by_name",
             "remove_by_name_only_own", "find_by_handle_from_other", "remove_all",
             "call_out_info_lists", "destructed_object_schedules_nothing" });
  later = ({ "zero_and_negative_run", "same_second_newest_first", "function_pointer_bound_args",
             "destructed_object_never_runs", "destructed_argument_is_0",
             "missed_seconds_in_due_order", "long_delay_pending", "this_player_in_call_outs" });
}

object helper() { return clone_object(HELPER); }

void mark(string what) { marks += ({ what }); }
void never() { marks += ({ "never" }); }

mixed *test_zero_delay_is_one_second() { return ({ find_call_out(call_out("mark", 0, "zero")), 1 }); }

mixed *test_negative_delay_is_one_second() {
  return ({ find_call_out(call_out("mark", -5, "negative")), 1 });
}

mixed *test_long_delay_left() {
  int h = call_out("never", 100);
  return ({ ({ find_call_out(h), find_call_out("never") }), ({ 100, 100 }) });
}

// 40 and 8 seconds land in the same slot, 32 apart.
mixed *test_rounds_in_one_slot() {
  int far = call_out("far", 40), near = call_out("near", 8);
  mixed *r = ({ far & 31, find_call_out(far), find_call_out(near), find_call_out("far") });
  remove_call_out(far);
  remove_call_out(near);
  return ({ r, ({ near & 31, 40, 8, 40 }) });
}

mixed *test_handles() {
  int a = call_out("never", 50), b = call_out("never", 50);
  remove_call_out(a);
  remove_call_out(b);
  return ({ ({ a >= 32, b >= 32, a != b, a & 31 }), ({ 1, 1, 1, b & 31 }) });
}

mixed *test_remove_by_handle_from_other() {
  int h = call_out("never", 5);
  object o = helper();
  return ({ ({ o->remove_handle(h), find_call_out(h), o->remove_handle(h) }), ({ 5, -1, -1 }) });
}

mixed *test_remove_by_name() {
  call_out("named", 7);
  return ({ ({ remove_call_out("named"), remove_call_out("named") }), ({ 7, -1 }) });
}

mixed *test_remove_by_name_only_own() {
  object o = helper();
  mixed *r;
  call_out("owned", 7);
  r = ({ o->remove_name("owned"), o->find_name("owned"), find_call_out("owned") });
  remove_call_out("owned");
  return ({ r, ({ -1, -1, 7 }) });
}

mixed *test_find_by_handle_from_other() {
  int h = call_out("never", 6);
  mixed r = helper()->find_handle(h);
  remove_call_out(h);
  return ({ r, 6 });
}

mixed *test_remove_all() {
  object o = helper();
  o->own_call_outs();
  return ({ ({ o->remove_all(), o->find_name("ran"), sizeof(filter(call_out_info(),
                                                                   (: $1[0] == $2 :), o)) }),
            ({ 0, -1, 0 }) });
}

mixed *test_call_out_info_lists() {
  int a = call_out("info_named", 9), b = call_out((: mark, "info" :), 9);
  mixed *mine = filter(call_out_info(), (: $1[0] == this_object() && $1[2] == 9 :));
  remove_call_out(a);
  remove_call_out(b);
  // Due in the same second: the newer comes first.
  return ({ mine, ({ ({ this_object(), "<function>", 9 }), ({ this_object(), "info_named", 9 }) }) });
}

mixed *test_destructed_object_schedules_nothing() {
  int before = sizeof(call_out_info());
  return ({ ({ helper()->call_out_after_destruct(), sizeof(call_out_info()) - before }), ({ 0, 0 }) });
}

// ------------------------------------------------------------ in the loop

// A call-out made in a living object's heart beat runs with that object as
// this_player().
void heart_beat() {
  if (++passes == 1) giver_seen->schedule_remember();
}

void order(string what) { order += ({ what }); }
void got_fp(mixed a, mixed b) { fp_args = ({ a, b }); }
void got_arg(mixed a) { arg_seen = a; }
void helper_ran() { helper_ran_count++; }
void missed(string what) { missed += ({ ({ what, passes }) }); }

void busy() { busy_for(BLOCK_USEC); }

void start_later() {
  object victim = helper(), doomed = helper();

  // Made without a command giver: a living object is its own, the other
  // has none.  (enable_commands makes its object the command giver.)
  plain_seen = helper();
  plain_seen->schedule_remember();
  living_seen = helper();
  living_seen->schedule_remember();
  living_seen->make_living();
  giver_seen = helper();
  enable_commands();
  set_heart_beat(1);
  call_out("order", 2, "first");
  call_out("order", 2, "second");
  call_out((: got_fp, "bound" :), 1, "extra");
  doomed->schedule_ran(this_object());
  destruct(doomed);
  call_out("got_arg", 1, victim);
  destruct(victim);
  // Made latest first: they must still run in the order they are due.
  call_out("missed", 4, "C");
  call_out("missed", 3, "B");
  call_out("missed", 2, "A");
  call_out("busy", 1);
  call_out("finish", 6);
  // Fails when it comes due; the call-outs after it still run.
  call_out("#illegal", 1);
}

void finish() {
  int left = find_call_out("never");
  report("zero_and_negative_run", sort_array(marks, 1), ({ "negative", "zero" }));
  report("same_second_newest_first", order, ({ "second", "first" }));
  report("function_pointer_bound_args", fp_args, ({ "bound", "extra" }));
  report("destructed_object_never_runs", helper_ran_count, 0);
  report("destructed_argument_is_0", arg_seen, 0);
  report("missed_seconds_in_due_order",
         ({ map(missed, (: $1[0] :)), sizeof(missed) == 3 && missed[0][1] == missed[2][1] }),
         ({ ({ "A", "B", "C" }), 1 }));
  report("long_delay_pending", left > 80 && left < 100, 1);
  report("this_player_in_call_outs",
         ({ giver_seen->query_seen(), living_seen->query_seen(), plain_seen->query_seen() }),
         ({ this_object(), living_seen, 0 }));
}
