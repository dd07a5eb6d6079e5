// Calls between objects: call_other by object and by name, arguments,
// previous_object, origin, and what static and private functions allow.
inherit "/std/test";

void create() {
  area = "calls";
  cases = ({ "by_object", "by_name", "previous_object", "previous_object_through_relay",
             "origin_call_other", "origin_local", "static_not_callable", "private_not_callable",
             "own_static_and_private_callable", "missing_argument_is_0", "extra_arguments",
             "call_other_on_array", "simul_efun_sees_caller" });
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
