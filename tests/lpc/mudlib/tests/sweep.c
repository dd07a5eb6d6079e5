// The sweep over all objects, with times to reset and to clean up of a
// second or two: run() keeps start-up busy past them, so that the loop's
// first sweep finds the objects due.  Resets only for objects called since
// their last reset; clean_up for idle objects with the program's count (0
// for clones); a clean_up that destructs its object or fails does not stop
// the sweep.
inherit "/std/test";

#define SWEEPER "/tests/data/sweeper"
// Longer than the configured times (at most 2 seconds).
#define IDLE_USEC 2300000

mapping o = ([ ]);

void create() {
  area = "sweep";
  later = ({ "reset_when_called_since", "no_reset_in_reset_state", "clean_up_clone_gets_0",
             "clean_up_blueprint_gets_refs", "after_destructing_clean_up", "after_failing_clean_up" });
}

void start_later() {
  // Oldest first: the sweep walks the newest object first.
  o["blueprint"] = load_object(SWEEPER);
  o["after_error"] = clone_object(SWEEPER);
  o["error"] = clone_object(SWEEPER, 1, "error");
  o["after_destruct"] = clone_object(SWEEPER);
  o["destruct"] = clone_object(SWEEPER, 1, "destruct");
  o["called"] = clone_object(SWEEPER, 1);
  o["called"]->touch();
  o["untouched"] = clone_object(SWEEPER);
  set_heart_beat(1);
  call_out("verify", 0);
  busy_for(IDLE_USEC);
}

void heart_beat() {
  debug_message("sweeper: heart beat");
  set_heart_beat(0);
}

void verify() {
  // A reset counts as use: no clean_up in the same sweep.
  report("reset_when_called_since", o["called"]->query(), ({ 1, 0 }));
  report("no_reset_in_reset_state", o["untouched"]->query()[0], 0);
  report("clean_up_clone_gets_0", o["untouched"]->query_clean_args(), ({ 0 }));
  // The blueprint and its six clones share the program.
  report("clean_up_blueprint_gets_refs", o["blueprint"]->query_clean_args(), ({ 7 }));
  report("after_destructing_clean_up", ({ o["destruct"], o["after_destruct"]->query()[1] }),
         ({ 0, 1 }));
  report("after_failing_clean_up", o["after_error"]->query()[1], 1);
}
