// Virtual objects made by the master's compile_object.
inherit "/std/test";

void create() {
  area = "virtual";
  cases = ({ "load_virtual", "virtual_name", "virtual_flags", "create_ran_once",
             "master_declines", "clone_virtual", "virtual_clone_is_new_object",
             "plain_objects_are_not_virtual", "clones_skip_a_virtual_name", "vital_objects_refused",
             "name_taken_during_compile_object" });
}

mixed *test_load_virtual() {
  object ob = load_object("/virtual/cave");

  return ({ ({ objectp(ob), ob->query_label() }), ({ 1, "/virtual/cave" }) });
}

mixed *test_virtual_name() {
  object ob = load_object("/virtual/cave");

  return ({ ({ file_name(ob), find_object("/virtual/cave") == ob }), ({ "/virtual/cave", 1 }) });
}

// clonep() is true as well, although load_object() was used: the object behind a virtual name is
// itself a clone.
mixed *test_virtual_flags() {
  object ob = load_object("/virtual/cave");

  return ({ ({ virtualp(ob), clonep(ob) }), ({ 1, 1 }) });
}

// Several tests load this name. The count stays at 1 because later loads return the object that
// exists.
mixed *test_create_ran_once() { return ({ load_object("/virtual/cave")->query_creates(), 1 }); }

// A refusal by the master is no error: load_object() gives 0, and so does the catch.
mixed *test_master_declines() {
  return ({ ({ load_object("/virtual/none"), catch(load_object("/virtual/none")) }), ({ 0, 0 }) });
}

mixed *test_clone_virtual() {
  object base = load_object("/virtual/cave");
  // Read after the base is loaded, so that a call made for loading it is not counted. The clone
  // must then account for exactly one more.
  int calls = master()->query_compile_object_calls();
  object c = clone_object("/virtual/cave");
  string *parts = explode(file_name(c), "#");

  return ({ ({ parts[0], sizeof(parts), virtualp(c),
               master()->query_compile_object_calls() - calls, c->query_creates() }),
            ({ "/virtual/cave", 2, 1, 1, 1 }) });
}

mixed *test_virtual_clone_is_new_object() {
  object base = load_object("/virtual/cave");
  object c = clone_object("/virtual/cave");

  return ({ ({ c != base, find_object("/virtual/cave") == base }), ({ 1, 1 }) });
}

mixed *test_plain_objects_are_not_virtual() {
  return ({ virtualp(load_object("/tests/data/plain")), 0 });
}

// /virtual/counter.c is a real file (written by the test script), so
// /virtual/counter#<n> is a virtual name that a clone of it could take.
mixed *test_clones_skip_a_virtual_name() {
  object probe = clone_object("/tests/data/plain"), v, c;
  string vname, base;
  int n;

  // If the probe's name ends in #41, n is 41, the clone made for v takes 42, and vname ends in
  // #43. The clone of the counter would get that number next and must pass over it. Another clone
  // made in between would spoil this reckoning.
  sscanf(file_name(probe), "%s#%d", base, n);
  destruct(probe);
  // compile_object's own clone takes n + 1; the next clone would be n + 2.
  vname = "/virtual/counter#" + (n + 2);
  v = load_object(vname);
  c = clone_object("/virtual/counter");
  // The names are read before the destructs, as the elements are evaluated in order; the last one
  // shows that the name is free again.
  return ({ ({ file_name(v), file_name(c) != vname, find_object(vname) == v,
               catch(destruct(c)), catch(destruct(v)), find_object(vname) }),
            ({ vname, 1, 1, 0, 0, 0 }) });
}

// Besides the errors, the test checks that both objects are still there under their own names, so
// the refusal comes before any renaming.
mixed *test_vital_objects_refused() {
  return ({ ({ catch(load_object("/virtual/master")), file_name(master()),
               catch(load_object("/virtual/simul")), objectp(find_object("/secure/simul_efun")) }),
            ({ "*compile_object() returned the master or simul_efun object for '/virtual/master'.\n",
               "/secure/master",
               "*compile_object() returned the master or simul_efun object for '/virtual/simul'.\n",
               1 }) });
}

// The nested load names its object first; that one is the answer, and no
// second object gets the name.
mixed *test_name_taken_during_compile_object() {
  // children() counts the objects under the name, and a second one would make it 2.
  object ob = load_object("/virtual/twice");

  return ({ ({ ob == find_object("/virtual/twice"), sizeof(children("/virtual/twice")),
               catch(destruct(ob)) }),
            ({ 1, 1, 0 }) });
}
