// Calls between objects: call_other by object and by name, arguments,
// previous_object, origin, and what static and private functions allow.
inherit "/std/test";

void create() {
  area = "calls";
  cases = ({ "by_object", "by_name", "previous_object", "previous_object_through_relay",
             "origin_call_other", "origin_local", "static_not_callable", "private_not_callable",
             "own_static_and_private_callable", "missing_argument_is_0", "extra_arguments",
             "call_other_on_array", "simul_efun_sees_caller", "cache_counts" });
}

object callee() { return load_object("/tests/data/callee"); }

mixed *test_by_object() { return ({ callee()->visible(), 3 }); }

mixed *test_by_name() { return ({ call_other("/tests/data/callee", "visible"), 3 }); }

mixed *test_previous_object() { return ({ callee()->who_called(), this_object() }); }

mixed *test_previous_object_through_relay() {
  object relay = clone_object("/tests/data/callee");

  return ({ relay->relay(callee()), relay });
}

mixed *test_origin_call_other() { return ({ callee()->how_called(), "call_other" }); }

string my_origin() { return origin(); }

mixed *test_origin_local() { return ({ my_origin(), "local" }); }

mixed *test_static_not_callable() { return ({ callee()->hidden(), 0 }); }

mixed *test_private_not_callable() { return ({ callee()->secret(), 0 }); }

mixed *test_own_static_and_private_callable() { return ({ callee()->visible(), 3 }); }

mixed *test_missing_argument_is_0() { return ({ callee()->second(1), 0 }); }

mixed *test_extra_arguments() { return ({ callee()->count_args(1, 2, 3, 4), 4 }); }

mixed *test_call_other_on_array() {
  object a = clone_object("/tests/data/callee"), b = clone_object("/tests/data/callee");

  return ({ ({ a, b })->visible(), ({ 3, 3 }) });
}

mixed *test_simul_efun_sees_caller() { return ({ simul_caller(), this_object() }); }

// The number on the line of cache_stats() that starts with `label`.
int cache_figure(string label) {
  foreach (string line in explode(cache_stats(), "\n"))
    if (strsrch(line, label) == 0) return to_int(replace_string(line[strlen(label)..], " ", ""));
  return -1;
}

// Every call_other probes the cache once for an object without shadows,
// and once the names are in it, each probe is a hit: a function called by
// object or by file name, a missing one and a static one refused alike.
mixed *test_cache_counts() {
  object c = callee();
  int calls, hits;

  c->visible();
  c->nonesuch();
  c->hidden();
  calls = cache_figure("call_others:");
  hits = cache_figure("cache hits:");
  c->visible();
  c->visible();
  call_other(c, "visible");
  "/tests/data/callee"->visible();
  c->nonesuch();
  c->hidden();
  return ({ ({ cache_figure("call_others:") - calls, cache_figure("cache hits:") - hits }),
            ({ 6, 6 }) });
}
