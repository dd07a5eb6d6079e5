// Cloning, children, objects(), destructing and reloading.
inherit "/std/test";

void create() {
  area = "clone";
  // The order matters: the first two cases expect the clone numbers 0, 1 and 2 of plain, so a case
  // that clones plain must come after them.
  cases = ({ "first_clone_is_number_0", "numbers_never_reused", "clonep", "clone_of_clone",
             "create_arguments", "children", "children_invalid_name", "destructed_reads_0",
             "destructed_not_found", "this_object_after_destruct", "objects_lists_all",
             "objects_filter_by_name", "objects_filter_by_pointer", "objects_missing_filter", "reload_object",
             "clone_missing_file", "clone_flags" });
}

mixed *test_first_clone_is_number_0() {
  return ({ file_name(clone_object("/tests/data/plain")), "/tests/data/plain#0" });
}

mixed *test_numbers_never_reused() {
  object a = clone_object("/tests/data/plain"), b;
  string first = file_name(a);

  // The case before took number 0, so a is #1; b must become #2 although #1 has been given up by
  // then.
  destruct(a);
  b = clone_object("/tests/data/plain");
  return ({ ({ first, file_name(b) }), ({ "/tests/data/plain#1", "/tests/data/plain#2" }) });
}

mixed *test_clonep() {
  object c = clone_object("/tests/data/plain");

  // Without an argument clonep() asks about this object, which is a blueprint.
  return ({ ({ clonep(c), clonep(load_object("/tests/data/plain")), clonep(5), clonep() }),
            ({ 1, 0, 0, 0 }) });
}

mixed *test_clone_of_clone() {
  object c = clone_object("/tests/data/plain");

  // The name of c ends in "#" and its number, and clone_object() refuses such a name with an error
  // instead of returning 0.
  return ({ catch(clone_object(file_name(c))), "*Cannot clone from a clone\n" });
}

mixed *test_create_arguments() {
  object c = clone_object("/tests/data/counter", 1, "two");

  return ({ ({ c->query_args(), c->query_count() }), ({ ({ 1, "two" }), 1 }) });
}

mixed *test_children() {
  object blue = load_object("/tests/data/plain2"), c1 = clone_object("/tests/data/plain2"),
         c2 = clone_object("/tests/data/plain2");
  object *kids = children("/tests/data/plain2");

  // The blueprint counts among its own children, so with two clones there are 3, provided nothing
  // else clones plain2. The name works with and without ".c".
  return ({ ({ sizeof(kids), member_array(blue, kids) >= 0, member_array(c1, kids) >= 0,
               member_array(c2, kids) >= 0, sizeof(children("/tests/data/plain2.c")),
               member_array(load_object("/tests/data/plain"), kids) }),
            ({ 3, 1, 1, 1, 3, -1 }) });
}

mixed *test_children_invalid_name() { return ({ children("/tests//data"), ({ }) }); }

mixed *test_destructed_reads_0() {
  object c = clone_object("/tests/data/plain");
  object *held = ({ c });

  destruct(c);
  // A reference to a destructed object reads as 0 wherever it is held, in the local variable and
  // inside the array alike.
  return ({ ({ c, objectp(c), held[0] }), ({ 0, 0, 0 }) });
}

mixed *test_destructed_not_found() {
  object c = clone_object("/tests/data/plain");
  string name = file_name(c);

  destruct(c);
  return ({ find_object(name), 0 });
}

mixed *test_this_object_after_destruct() {
  return ({ clone_object("/tests/data/selfdestruct")->go(), 0 });
}

mixed *test_objects_lists_all() {
  object *all = objects();

  return ({ ({ member_array(this_object(), all) >= 0, member_array(master(), all) >= 0 }),
            ({ 1, 1 }) });
}

// Cuts off the clone number, so that "/tests/data/counter#2" and the blueprint both match. The
// next two cases use it as a filter, once by name and once by pointer.
int is_counter(object ob) { return explode(file_name(ob), "#")[0] == "/tests/data/counter"; }

mixed *test_objects_filter_by_name() {
  object a = clone_object("/tests/data/counter", 0, 0);
  object *found = objects("is_counter");

  // Earlier cases leave their counters loaded, so membership is checked and not how many were
  // found.
  return ({ ({ member_array(a, found) >= 0, member_array(this_object(), found) }), ({ 1, -1 }) });
}

mixed *test_objects_filter_by_pointer() {
  object a = clone_object("/tests/data/counter", 0, 0);
  object *found = objects((: is_counter :));

  return ({ ({ member_array(a, found) >= 0, member_array(this_object(), found) }), ({ 1, -1 }) });
}

// A filter naming no function gives 0, not an empty array.
mixed *test_objects_missing_filter() { return ({ objects("no_such_function"), 0 }); }

mixed *test_reload_object() {
  object c = clone_object("/tests/data/counter", 7, 8);
  string name = file_name(c);

  // The bumps move the count away from its starting 1, so the 1 read afterwards shows that the
  // object began afresh. create() gets no arguments this time, which turns 7 and 8 into 0, while
  // the name stays.
  c->bump();
  c->bump();
  reload_object(c);
  return ({ ({ c->query_count(), c->query_args(), file_name(c) }), ({ 1, ({ 0, 0 }), name }) });
}

mixed *test_clone_missing_file() { return ({ clone_object("/tests/data/nothing_here"), 0 }); }

// A clone starts with the clone flag and none of the blueprint's living or
// heart-beat state; the blueprint's heart beat stops (clones beat,
// blueprints do not).
mixed *test_clone_flags() {
  object blue = load_object("/tests/data/flagged"), c;

  // The blueprint is turned on before the cloning; otherwise the zeros expected of the clone would
  // prove nothing.
  blue->turn_on();
  c = clone_object("/tests/data/flagged");
  return ({ ({ clonep(c), living(c), query_heart_beat(c), clonep(blue), living(blue),
               query_heart_beat(blue) }),
            ({ 1, 0, 0, 0, 1, 0 }) });
}
