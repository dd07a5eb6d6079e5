// Virtual objects made by the master's compile_object.
inherit "/std/test";

void create() {
  area = "virtual";
  cases = ({ "load_virtual", "virtual_name", "virtual_flags", "create_ran_once",
             "master_declines", "clone_virtual", "virtual_clone_is_new_object",
             "plain_objects_are_not_virtual" });
}

mixed *test_load_virtual() {
  object ob = load_object("/virtual/cave");

  return ({ ({ objectp(ob), ob->query_label() }), ({ 1, "/virtual/cave" }) });
}

mixed *test_virtual_name() {
  object ob = load_object("/virtual/cave");

  return ({ ({ file_name(ob), find_object("/virtual/cave") == ob }), ({ "/virtual/cave", 1 }) });
}

mixed *test_virtual_flags() {
  object ob = load_object("/virtual/cave");

  return ({ ({ virtualp(ob), clonep(ob) }), ({ 1, 1 }) });
}

mixed *test_create_ran_once() { return ({ load_object("/virtual/cave")->query_creates(), 1 }); }

mixed *test_master_declines() {
  return ({ ({ load_object("/virtual/none"), catch(load_object("/virtual/none")) }), ({ 0, 0 }) });
}

mixed *test_clone_virtual() {
  object base = load_object("/virtual/cave");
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
