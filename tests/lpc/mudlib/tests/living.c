// Living names: set_living_name, find_living, find_player, living, livings,
// named_livings, hidden livings.
inherit "/std/test";

// Clones the npc blueprint and has it set up under the given name, as a living for live 1 and as a
// plain object for 0. find_living searches the whole driver and only one test destructs its clone,
// so each test takes a name no other test uses.
object make(string name, int live) {
  object ob = clone_object("/tests/data/npc");

  ob->setup(name, live);
  return ob;
}

void create() {
  area = "living";
  // The last three cases must stay in this order: the first loads and hides the blueprint, the
  // second tries to clone it while hidden, the third shows it again.
  cases = ({ "find_living", "not_living_not_found", "living_efun", "find_player_needs_user",
             "renamed_only_under_new_name", "two_of_a_name", "destructed_not_found",
             "livings_lists_living", "named_livings", "disabled_not_found",
             "hidden_not_found", "hidden_not_listed", "hide_refused",
             "hidden_blueprint_not_found", "hidden_blueprint_not_cloned", "unhidden_found_again" });
}

mixed *test_find_living() {
  object ob = make("orc", 1);

  return ({ find_living("orc") == ob, 1 });
}

mixed *test_not_living_not_found() {
  make("rock", 0);
  return ({ find_living("rock"), 0 });
}

mixed *test_living_efun() {
  return ({ ({ living(make("elf", 1)), living(make("stone", 0)) }), ({ 1, 0 }) });
}

// The second element shows that the name was registered, so the 0 from find_player means a living
// that is no user, not an unknown name.
mixed *test_find_player_needs_user() {
  make("dwarf", 1);
  return ({ ({ find_player("dwarf"), objectp(find_living("dwarf")) }), ({ 0, 1 }) });
}

mixed *test_renamed_only_under_new_name() {
  object ob = make("troll", 1);

  ob->rename("ogre");
  return ({ ({ find_living("troll"), find_living("ogre") == ob }), ({ 0, 1 }) });
}

// Which goblin is found is left open; the test asks only for one of the two, and for the same one
// on a second call.
mixed *test_two_of_a_name() {
  object a = make("goblin", 1), b = make("goblin", 1);
  object found = find_living("goblin");

  return ({ ({ found == a || found == b, find_living("goblin") == found }), ({ 1, 1 }) });
}

mixed *test_destructed_not_found() {
  object ob = make("ghost", 1);

  destruct(ob);
  return ({ find_living("ghost"), 0 });
}

mixed *test_livings_lists_living() {
  object a = make("cat", 1), b = make("statue", 0);
  object *all = livings();

  // The index of a depends on what else is alive in the driver, so only its sign is tested; a
  // missing object gives exactly -1.
  return ({ ({ member_array(a, all) >= 0, member_array(b, all) }), ({ 1, -1 }) });
}

mixed *test_named_livings() {
  object a = make("dog", 1), b = make("doll", 0);
  object *all = named_livings();

  return ({ ({ member_array(a, all) >= 0, member_array(b, all) }), ({ 1, -1 }) });
}

mixed *test_disabled_not_found() {
  object ob = make("bat", 1);

  ob->stop_living();
  return ({ ({ find_living("bat"), living(ob) }), ({ 0, 0 }) });
}

mixed *test_hidden_not_found() {
  object ob = make("thief", 1);

  // hide() has an effect only after become_hider(); test_hide_refused leaves this call out and the
  // object is still found.
  ob->become_hider();
  ob->hide(1);
  return ({ find_living("thief"), 0 });
}

mixed *test_hidden_not_listed() {
  object ob = make("spy", 1);

  ob->become_hider();
  ob->hide(1);
  return ({ ({ member_array(ob, livings()), member_array(ob, named_livings()),
               member_array(ob, objects()) }), ({ -1, -1, -1 }) });
}

mixed *test_hide_refused() {
  object ob = make("mouse", 1);

  ob->hide(1);
  return ({ find_living("mouse") == ob, 1 });
}

// Holds the hidden blueprint between tests, as find_object() gives 0 for it until hide(0) is
// called through this variable.
object hider;

mixed *test_hidden_blueprint_not_found() {
  hider = load_object("/tests/data/hider");
  hider->hide(1);
  return ({ ({ find_object("/tests/data/hider"), load_object("/tests/data/hider"),
               member_array(hider, children("/tests/data/hider")) }),
            ({ 0, 0, -1 }) });
}

// Relies on the blueprint still being hidden from the test before; cloning then gives 0 and raises
// no error.
mixed *test_hidden_blueprint_not_cloned() { return ({ clone_object("/tests/data/hider"), 0 }); }

mixed *test_unhidden_found_again() {
  hider->hide(0);
  return ({ ({ find_object("/tests/data/hider") == hider, objectp(clone_object("/tests/data/hider")) }),
            ({ 1, 1 }) });
}
