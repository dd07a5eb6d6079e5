// Function pointers as LPC code sees them: every kind called directly,
// through evaluate and as a callback; bound arguments; pointers whose owner
// was destructed; bind allowed and refused; callbacks by function name.
inherit "/std/test";

// The expected values of test_anonymous_map depend on this being 10, and the functionals in
// test_kinds and test_bind_global_refused read it so that they refer to a global.
int base = 10;

// Each entry names a function below, with test_ put in front, that returns a pair: the value got
// and the value expected. Keep the two in step when adding or renaming a case.
void create() {
  area = "funptr";
  cases = ({ "local_direct", "local_evaluate", "local_map", "local_filter", "local_sort",
             "efun_direct", "efun_evaluate", "efun_map", "efun_default_argument",
             "efun_too_few", "efun_without_result", "simul_direct", "simul_evaluate", "simul_map",
             "functional_direct", "functional_evaluate", "functional_map", "functional_filter",
             "functional_sort", "functional_extra_dropped", "functional_missing_undefined",
             "functional_last_parameter", "anonymous_direct", "anonymous_evaluate",
             "anonymous_map", "anonymous_sort", "bound_local", "bound_efun", "bound_simul",
             "bound_values", "bound_from_other", "kinds", "owner_elsewhere",
             "destructed_owner_call", "destructed_owner_callback", "destructed_owner_seen", "bind_allowed", "bind_runs_in_new_owner",
             "bind_master_asked", "bind_same_owner", "bind_refused_by_master",
             "bind_local_refused", "bind_global_refused", "evaluate_not_a_pointer",
             "named_callback", "named_callback_in_object", "named_callback_by_object_name",
             "named_callback_bad_object", "mapping_callbacks", "callback_destructs_owner",
             "named_callback_destructs_object" });
}

int twice(int x) { return x * 2; }
int add(int a, int b) { return a + b; }
int is_odd(int x) { return x % 2; }
// Answers 1 when a is the smaller, which puts larger values first: ({ 2, 3, 1 }) becomes ({ 3, 2,
// 1 }).
int down(int a, int b) { return a < b ? 1 : (a > b ? -1 : 0); }

object maker() { return clone_object("/tests/data/fp_maker"); }

mixed *test_local_direct() { return ({ (*(: twice :))(21), 42 }); }
mixed *test_local_evaluate() { return ({ evaluate((: twice :), 21), 42 }); }
mixed *test_local_map() { return ({ map(({ 1, 2, 3 }), (: twice :)), ({ 2, 4, 6 }) }); }
mixed *test_local_filter() { return ({ filter(({ 1, 2, 3, 4 }), (: is_odd :)), ({ 1, 3 }) }); }
mixed *test_local_sort() { return ({ sort_array(({ 2, 3, 1 }), (: down :)), ({ 3, 2, 1 }) }); }

mixed *test_efun_direct() { return ({ (*(: sizeof :))(({ 1, 2 })), 2 }); }
mixed *test_efun_evaluate() { return ({ evaluate((: explode :), "a b", " "), ({ "a", "b" }) }); }
// Arguments given to map after the callback are handed on to each call, so explode receives "a b"
// and then " ".
mixed *test_efun_map() {
  return ({ map(({ "a b", "c" }), (: explode :), " "), ({ ({ "a", "b" }), ({ "c" }) }) });
}
// Nothing is passed, so the efun has to supply its own default argument when called through a
// pointer.
mixed *test_efun_default_argument() { return ({ evaluate((: previous_object :)), this_object() }); }
mixed *test_efun_too_few() {
  // catch returns the message with its leading * and its newline, and the whole text is compared.
  return ({ catch(evaluate((: explode :), "a")),
            "*Too few arguments to efun explode in efun pointer.\n" });
}

mixed *test_efun_without_result() {
  object m = maker();
  // destruct yields no value, yet evaluate must still leave one: r is expected to be 0. A variable
  // holding a destructed object reads as 0, hence the second 0.
  mixed r = evaluate((: destruct :), m);
  return ({ ({ r, objectp(m) }), ({ 0, 0 }) });
}

mixed *test_simul_direct() { return ({ (*(: sq :))(5), 25 }); }
mixed *test_simul_evaluate() { return ({ evaluate((: greeting :), "you"), "hello you" }); }
mixed *test_simul_map() { return ({ map(({ 1, 2, 3 }), (: sq :)), ({ 1, 4, 9 }) }); }

mixed *test_functional_direct() { return ({ (*(: $1 + $2 :))(1, 2), 3 }); }
mixed *test_functional_evaluate() { return ({ evaluate((: $1 * 3 :), 14), 42 }); }
mixed *test_functional_map() { return ({ map(({ 1, 2, 3 }), (: $1 * $1 :)), ({ 1, 4, 9 }) }); }
mixed *test_functional_filter() {
  return ({ filter(({ 1, 2, 3, 4 }), (: $1 > 2 :)), ({ 3, 4 }) });
}
// A positive difference means the first argument belongs later, so this sorts upwards, the reverse
// of down().
mixed *test_functional_sort() {
  return ({ sort_array(({ 2, 3, 1 }), (: $1 - $2 :)), ({ 1, 2, 3 }) });
}
mixed *test_functional_extra_dropped() { return ({ evaluate((: $1 :), 1, 2), 1 }); }
mixed *test_functional_missing_undefined() {
  // $2 gets no argument here. It must be undefined and not merely 0, which is why undefinedp is
  // asked.
  mixed *r = evaluate((: ({ $1, $2 }) :), 1);
  return ({ ({ r[0], undefinedp(r[1]) }), ({ 1, 1 }) });
}

// The highest parameter a functional may use, alone and after $(...) values.
mixed *test_functional_last_parameter() {
  // Parameters count from 1 and the array from 0, so args[249] arrives as $250 and args[254] as
  // $255. The first functional gives 2, the second 1 + 7 + 7 = 15; in the second call the five
  // arguments beyond $250 are dropped.
  mixed *args = allocate(255);
  int x = 7;

  args[249] = 1;
  args[254] = 2;
  return ({ ({ evaluate((: $255 :), args...), evaluate((: $250 + $(x) + $(x) :), args...) }),
            ({ 2, 15 }) });
}

mixed *test_anonymous_direct() {
  function f = function(int a, int b) { int c = a * b; return c + 1; };
  return ({ (*f)(3, 4), 13 });
}
mixed *test_anonymous_evaluate() {
  // Sums 0 to 4, which is 10, using locals and a loop inside the function.
  return ({ evaluate(function(int n) { int i, s; for (i = 0; i < n; i++) s += i; return s; }, 5),
            10 });
}
// The function body reads the global of the object that made it, even though map is what calls it.
mixed *test_anonymous_map() {
  return ({ map(({ 1, 2 }), function(int a) { return a + base; }), ({ 11, 12 }) });
}
mixed *test_anonymous_sort() {
  return ({ sort_array(({ "bb", "a", "ccc" }),
                       function(string a, string b) { return sizeof(a) - sizeof(b); }),
            ({ "a", "bb", "ccc" }) });
}

mixed *test_bound_local() { return ({ evaluate((: add, 1 :), 2), 3 }); }
// Bound arguments come before those given at the call, so this runs explode("x-y", "-"). The order
// shows here, while add(1, 2) would hide a swap.
mixed *test_bound_efun() { return ({ evaluate((: explode, "x-y" :), "-"), ({ "x", "y" }) }); }
mixed *test_bound_simul() { return ({ evaluate((: greeting, "me" :)), "hello me" }); }
mixed *test_bound_values() {
  int x = 5;
  function f = (: $1 + $(x) :);
  // $(x) was evaluated when the pointer was made, so this later change must not matter: 1 + 5 = 6,
  // not 101.
  x = 100;
  return ({ evaluate(f, 1), 6 });
}
// No argument is added at the call, so the 8 has to come from what the clone bound and computes.
mixed *test_bound_from_other() { return ({ evaluate(maker()->bound()), 8 }); }

// The expected numbers differ by flags. Adding an argument to a local pointer turns 0x42 into
// 0x52, and reading a global turns a functional's 5 into 0x45. Something that is not a pointer
// gives 0.
mixed *test_kinds() {
  return ({ ({ functionp((: twice :)), functionp((: sizeof :)), functionp((: sq :)),
               functionp((: $1 :)), functionp((: $1 + base :)), functionp((: add, 1 :)),
               functionp(5) }),
            ({ 0x42, 3, 4, 5, 0x45, 0x52, 0 }) });
}

// A pointer runs for the object that made it, not for the one that calls it. The efun pointer
// shows this too, by returning m when evaluated here.
mixed *test_owner_elsewhere() {
  object m = maker();
  function f = m->local();
  return ({ ({ function_owner(f), evaluate(f, 4), evaluate(m->efun_ptr()) }), ({ m, 8, m }) });
}

mixed *test_destructed_owner_call() {
  object m = maker();
  // Must be read before the destruct, since m is 0 afterwards and the error text contains the
  // name.
  string name = file_name(m);
  function f = m->functional();
  destruct(m);
  return ({ catch(evaluate(f, 1)), "*Owner (" + name + ") of function pointer is destructed.\n" });
}
// The same error has to come out when an efun makes the call, here map.
mixed *test_destructed_owner_callback() {
  object m = maker();
  string name = file_name(m);
  function f = m->anonymous();
  destruct(m);
  return ({ catch(map(({ 1 }), f)), "*Owner (" + name + ") of function pointer is destructed.\n" });
}
// Looking at such a pointer raises no error: it keeps its kind, 5, with 0x20 added, and its owner
// reads as 0.
mixed *test_destructed_owner_seen() {
  object m = maker();
  function f = m->functional();
  destruct(m);
  return ({ ({ functionp(f), function_owner(f) }), ({ 5 | 0x20, 0 }) });
}

// bind returns a new pointer and leaves f with its old owner.
mixed *test_bind_allowed() {
  object m = maker();
  function f = (: $1 + 1 :);
  function g = bind(f, m);
  return ({ ({ function_owner(g), function_owner(f), evaluate(g, 1) }), ({ m, this_object(), 2 }) });
}
mixed *test_bind_runs_in_new_owner() {
  object m = maker();
  return ({ evaluate(bind(function() { return this_object(); }, m)), m });
}
// The bound pointer is thrown away, as only the question put to the master counts. This object
// appears twice because it both calls bind and owns the pointer; m is the new owner.
mixed *test_bind_master_asked() {
  object m = maker();
  bind((: $1 :), m);
  return ({ master()->query_last_bind(), ({ this_object(), this_object(), m }) });
}
// With nothing to change, bind must hand back the same pointer; == on functions compares identity,
// so a copy would fail.
mixed *test_bind_same_owner() {
  function f = (: $1 :);
  return ({ bind(f, this_object()) == f, 1 });
}
mixed *test_bind_refused_by_master() {
  object m = maker();
  // Has to come before bind. Without it the master agrees, as test_bind_allowed shows.
  m->set_unbindable();
  return ({ catch(bind((: $1 :), m)),
            "*Master object denied permission to bind() function pointer.\n" });
}
// The clone is left bindable, so the refusal is due to the kind of pointer and not to the master.
mixed *test_bind_local_refused() {
  return ({ catch(bind((: twice :), maker())),
            "*Illegal to rebind a pointer to a local function.\n" });
}
// Differs from the functional in test_bind_allowed only by reading base, a variable that belongs
// to this program's objects.
mixed *test_bind_global_refused() {
  return ({ catch(bind((: $1 + base :), maker())),
            "*Illegal to rebind a functional that references globals or local functions.\n" });
}

// Any value that is not a function comes back unchanged, and further arguments are ignored.
mixed *test_evaluate_not_a_pointer() { return ({ ({ evaluate(5), evaluate("s", 1) }), ({ 5, "s" }) }); }

mixed *test_named_callback() { return ({ map(({ 1, 2 }), "twice"), ({ 2, 4 }) }); }
mixed *test_named_callback_in_object() {
  return ({ filter(({ 1, 2, 3 }), "is_odd", this_object()), ({ 1, 3 }) });
}
mixed *test_named_callback_by_object_name() {
  return ({ map(({ 1 }), "visible", "/tests/data/callee"), ({ 3 }) });
}
mixed *test_named_callback_bad_object() {
  string err = catch(map(({ 1 }), "twice", 5));
  // Compares just the first 24 characters, the length of the expected text; the rest of the
  // message is left unchecked.
  return ({ err[0..23], "*Bad argument 3 to map()" });
}

// For a mapping the callback gets the key as $1 and the value as $2. The filter keeps 3 : 4
// because its key exceeds 1, and the map turns 1 : 2 into 1 : 20.
mixed *test_mapping_callbacks() {
  mapping kept = filter(([ 1 : 2, 3 : 4 ]), (: $1 > 1 :));
  mapping tens = map(([ 1 : 2 ]), (: $2 * 10 :));
  return ({ ({ sizeof(kept), kept[3], sizeof(tens), tens[1] }), ({ 1, 4, 1, 20 }) });
}

// A callback whose owner destructs itself: the call that did it completes,
// the next one fails.
// By a pointer to a local function and by a functional.
mixed *test_callback_destructs_owner() {
  mixed *got = ({ }), *expected = ({ });
  foreach (string kind in ({ "ptr", "functional" })) {
    object m = maker();
    string name = file_name(m);
    // Four elements need at least three comparisons, so a further call is sure to follow the one
    // that destructs the owner.
    string err = catch(sort_array(({ 3, 1, 2, 5 }), call_other(m, "self_destructing_" + kind)));
    got += ({ err, objectp(m) });
    expected += ({ "*Owner (" + name + ") of function pointer is destructed.\n", 0 });
  }
  return ({ got, expected });
}
// Given a name and an object there is no pointer to blame, so a different message is expected.
mixed *test_named_callback_destructs_object() {
  object m = maker();
  string err = catch(sort_array(({ 3, 1, 2, 5 }), "self_destructing", m));
  return ({ ({ err, objectp(m) }), ({ "*Object destructed during efun callback.\n", 0 }) });
}
