// Moving objects and the init calls of a meeting, environments and
// inventories, present() with ids and numbers, and destructing an
// environment.
inherit "/std/test";

#define THING "/tests/data/env/thing"
#define LOG "/tests/data/env/log"

object make(string name, int live, object where) {
  object ob = clone_object(THING);

  ob->setup(name, live);
  if (where) ob->do_move(where);
  return ob;
}

string *names(object *obs) {
  string *out = ({ });
  for (int i = 0; i < sizeof(obs); i++) out += ({ obs[i]->query_name() });
  return out;
}

void create() {
  area = "inventory";
  cases = ({ "init_order", "init_order_living_room", "init_stops_when_moved_away",
             "environment_and_inventory", "deep_inventory", "first_and_next_inventory",
             "move_inside_itself", "move_by_name_loads", "move_missing_destination",
             "present_numbered", "present_finds_environment", "present_object",
             "destruct_moves_inventory_out", "destruct_without_environment",
             "environment_of_destructed", "init_destructs_next" });
}

// A living mover enters a room holding living a, living b and a stone c
// (moved in in that order, so the inventory reads c, b, a).
mixed *test_init_order() {
  object room = make("room", 0, 0), m = make("m", 1, 0);

  make("a", 1, room);
  make("b", 1, room);
  make("c", 0, room);
  LOG->clear();
  m->do_move(room);
  return ({ LOG->query(), ({ "room init by m", "c init by m", "m init by b", "b init by m",
                             "m init by a", "a init by m" }) });
}

mixed *test_init_order_living_room() {
  object room = make("hall", 1, 0), stone = make("stone", 0, 0);

  LOG->clear();
  stone->do_move(room);
  return ({ LOG->query(), ({ "stone init by hall" }) });
}

// b's init sends the mover on to the yard; nothing further of the first
// move runs, the yard's own meeting does.
mixed *test_init_stops_when_moved_away() {
  object room = make("room", 0, 0), yard = make("yard", 0, 0), m = make("m", 1, 0);
  object a = make("a", 1, room), b = make("b", 1, room);

  b->set_kick_to(yard);
  LOG->clear();
  m->do_move(room);
  return ({ ({ LOG->query(), environment(m) == yard, member_array(m, all_inventory(room)) }),
            ({ ({ "room init by m", "m init by b", "b init by m", "yard init by m" }), 1, -1 }) });
}

mixed *test_environment_and_inventory() {
  object box = make("box", 0, 0);
  object x = make("x", 0, box), y = make("y", 0, box);

  return ({ ({ environment(x) == box, environment(box), names(all_inventory(box)),
               all_inventory(x) }),
            ({ 1, 0, ({ "y", "x" }), ({ }) }) });
}

mixed *test_deep_inventory() {
  object box = make("box", 0, 0), bag = make("bag", 0, box), coin = make("coin", 0, bag);

  make("key", 0, box);
  return ({ names(deep_inventory(box)), ({ "key", "bag", "coin" }) });
}

mixed *test_first_and_next_inventory() {
  object box = make("box", 0, 0), a = make("a", 0, box), b = make("b", 0, box);

  return ({ ({ first_inventory(box) == b, next_inventory(b) == a, next_inventory(a),
               first_inventory(a) }),
            ({ 1, 1, 0, 0 }) });
}

mixed *test_move_inside_itself() {
  object box = make("box", 0, 0), bag = make("bag", 0, box), coin = make("coin", 0, bag);

  return ({ ({ catch(box->do_move(coin)), catch(box->do_move(box)), environment(box) }),
            ({ "*Can't move object inside itself.\n", "*Can't move object inside itself.\n", 0 }) });
}

mixed *test_move_by_name_loads() {
  object ob = make("pebble", 0, 0);

  ob->do_move("/tests/data/env/log");
  return ({ environment(ob) == find_object("/tests/data/env/log"), 1 });
}

mixed *test_move_missing_destination() {
  object ob = make("pebble", 0, 0);

  return ({ catch(ob->do_move("/tests/data/env/nowhere")),
            "*move_object failed: could not find destination\n" });
}

mixed *test_present_numbered() {
  object room = make("room", 0, 0);
  object s1 = make("sword", 0, room), rock = make("rock", 0, room), s2 = make("sword", 0, room);

  // The inventory reads s2, rock, s1.
  return ({ ({ present("sword", room) == s2, present("sword 1", room) == s2,
               present("sword 0", room) == s2, present("sword 2", room) == s1,
               present("sword 3", room), present("rock", room) == rock, present("axe", room) }),
            ({ 1, 1, 1, 1, 0, 1, 0 }) });
}

mixed *test_present_finds_environment() {
  object room = make("hall", 0, 0), me = make("me", 1, room), other = make("other", 0, room);
  object mine = make("ring", 0, me);

  return ({ ({ me->do_present("hall") == room, me->do_present("ring") == mine,
               me->do_present("other") == other, me->do_present("nothing") }),
            ({ 1, 1, 1, 0 }) });
}

mixed *test_present_object() {
  object room = make("room", 0, 0), me = make("me", 1, room), other = make("other", 0, room);
  object mine = make("ring", 0, me), far = make("far", 0, 0);

  return ({ ({ me->do_present(other) == other, me->do_present(mine) == mine, me->do_present(far),
               present(other, room) == other, present(mine, room) }),
            ({ 1, 1, 0, 1, 0 }) });
}

// The items of a destructed room are offered its environment; the one that
// stays is destructed with it.
mixed *test_destruct_moves_inventory_out() {
  object world = make("world", 0, 0), room = make("room", 0, world);
  object a = make("a", 0, room), b = make("b", 0, room);

  b->set_stays(1);
  LOG->clear();
  destruct(room);
  return ({ ({ LOG->query(), environment(a) == world, objectp(b) }),
            ({ ({ "b leaves for world", "a leaves for world" }), 1, 0 }) });
}

mixed *test_destruct_without_environment() {
  object room = make("room", 0, 0), a = make("a", 0, room);

  LOG->clear();
  destruct(room);
  return ({ ({ LOG->query(), objectp(a) }), ({ ({ "a leaves for nowhere" }), 0 }) });
}

mixed *test_environment_of_destructed() {
  object ob = make("ghost", 0, 0);

  return ({ ob->environment_after_destruct(), "*environment() of destructed object.\n" });
}

// b's init (run for the arriving m) destructs a, which the walk of the
// room's inventory was to visit next.
mixed *test_init_destructs_next() {
  object room = make("room", 0, 0), m = make("m", 1, 0);
  object a = make("a", 0, room), b = make("b", 0, room);

  b->set_doomed(a);
  return ({ catch(m->do_move(room)), "*An object was destructed at call of init()\n" });
}
