// An object three inheritance levels deep, with :: calls and variables at
// every level, after loading, cloning and reloading its base.
inherit "/std/test";

void create() {
  area = "inherit";
  cases = ({ "loads_every_level", "calls_through_levels", "variables_of_every_level",
             "clone_has_own_variables", "clone_calls_through_levels",
             "reload_object_reruns_create", "base_reloaded_old_program_kept",
             "rebuilt_after_base_reload", "call_stack_through_an_inherit" });
}

mixed *test_loads_every_level() {
  load_object("/tests/data/l3");
  // find_object does not load anything, so both bases must already exist as objects of their own
  // once l3 is loaded.
  return ({ ({ objectp(find_object("/tests/data/l1")), objectp(find_object("/tests/data/l2")) }),
            ({ 1, 1 }) });
}

mixed *test_calls_through_levels() {
  object ob = load_object("/tests/data/l3");

  return ({ ({ ob->chain(), ob->level() }), ({ "l1,l2,l3", 3 }) });
}

mixed *test_variables_of_every_level() {
  // The first two values belong together, as do the next two: set_all(5, 6, 7) in the next case
  // gives 5, 5, 6, 6, 7.
  return ({ load_object("/tests/data/l3")->vars(), ({ 1, 1, 12, 12, 123 }) });
}

mixed *test_clone_has_own_variables() {
  object blue = load_object("/tests/data/l3"), c = clone_object("/tests/data/l3");

  // Only the clone is changed; the blueprint must still show the values its create gave it.
  c->set_all(5, 6, 7);
  return ({ ({ c->vars(), blue->vars() }), ({ ({ 5, 5, 6, 6, 7 }), ({ 1, 1, 12, 12, 123 }) }) });
}

mixed *test_clone_calls_through_levels() {
  object c = clone_object("/tests/data/l3");

  return ({ ({ c->chain(), c->level(), c->vars() }), ({ "l1,l2,l3", 3, ({ 1, 1, 12, 12, 123 }) }) });
}

mixed *test_reload_object_reruns_create() {
  object c = clone_object("/tests/data/l3");

  c->set_all(5, 6, 7);
  // The object stays the same but its variables start afresh, so the 5, 6, 7 set above must be
  // gone.
  reload_object(c);
  return ({ c->vars(), ({ 1, 1, 12, 12, 123 }) });
}

mixed *test_base_reloaded_old_program_kept() {
  // The clone has to exist before the base goes, because it is what holds on to the old program.
  // Afterwards its calls and its variables must still work at all three levels.
  object c = clone_object("/tests/data/l3"), base = load_object("/tests/data/l1"), fresh;

  destruct(base);
  fresh = load_object("/tests/data/l1");
  c->set_all(4, 5, 6);
  return ({ ({ objectp(fresh), fresh->chain(), c->chain(), c->vars() }),
            ({ 1, "l1", "l1,l2,l3", ({ 4, 4, 5, 5, 6 }) }) });
}

mixed *test_rebuilt_after_base_reload() {
  object c;

  // All three must go. With only l1 destructed, l3 would go on using the old program, as the case
  // before shows. find_object does not load, so this case needs the earlier ones to have loaded
  // them.
  destruct(find_object("/tests/data/l1"));
  destruct(find_object("/tests/data/l2"));
  destruct(find_object("/tests/data/l3"));
  c = clone_object("/tests/data/l3");
  return ({ ({ c->chain(), c->vars(), objectp(find_object("/tests/data/l1")) }),
            ({ "l1,l2,l3", ({ 1, 1, 12, 12, 123 }), 1 }) });
}

// Functions of an inherited program are named and placed in the program
// that defines them; the caller outside is named in its own program.
mixed *test_call_stack_through_an_inherit() {
  object ob = load_object("/tests/data/cs_child");
  // Innermost function first. Both calls pass through the same programs, so one list serves for
  // both and only the third function name differs.
  string *progs = ({ "/tests/data/cs_base.c", "/tests/data/cs_base.c", "/tests/data/cs_child.c",
                     "/tests/inherit.c" });

  return ({ ({ ob->child_call(), ob->via_super() }),
            ({ ({ progs, ({ "where", "base_call", "child_call", "test_call_stack_through_an_inherit" }),
                  ({ "local", "local", "call_other" }) }),
               ({ progs, ({ "where", "base_call", "via_super", "test_call_stack_through_an_inherit" }),
                  ({ "local", "local", "call_other" }) }) }) });
}
