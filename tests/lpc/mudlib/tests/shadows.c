// Shadows: calls redirected to the shadow, chains of shadows, the master's
// valid_shadow, the refusals, and removing a shadow.
inherit "/std/test";

#define DATA "/tests/data/env/"

object victim() { return clone_object(DATA "victim"); }
object shade(string name) {
  object s = clone_object(DATA "shade");

  s->set_name(name);
  return s;
}

void create() {
  area = "shadows";
  cases = ({ "calls_redirected", "shadow_reaches_victim", "chain_newest_on_top",
             "refused_by_master", "nomask_refused", "removed", "remove_not_shadowing",
             "shadow_self", "shadow_master", "shadow_in_environment", "shadow_a_shadow",
             "already_shadowing", "shadowing_cannot_move", "destruct_victim_takes_shadows",
             "destruct_shadow_keeps_victim", "shadow_gives_victims_commands" });
}

mixed *test_calls_redirected() {
  object v = victim(), s = shade("shade");

  // The call of cast_over must come first in the list, as the later elements depend on the link.
  // shadow(v, 0) only asks who shadows v, while query_shadowing looks the other way, from shadow
  // to victim, and so gives 0 for v.
  return ({ ({ s->cast_over(v) == v, v->query_name(), v->plain(), query_shadowing(s) == v,
               shadow(v, 0) == s, query_shadowing(v) }),
            ({ 1, "shade", "plain victim", 1, 1, 0 }) });
}

mixed *test_shadow_reaches_victim() {
  object v = victim(), s = shade("shade");

  s->cast_over(v);
  return ({ s->victims_name(), "victim" });
}

mixed *test_chain_newest_on_top() {
  object v = victim(), s1 = shade("first"), s2 = shade("second");

  s1->cast_over(v);
  // The second shadow is cast over v but lands on top of s1, which is why cast_over returns s1.
  // shadow(v, 0) gives the shadow next to the victim, not the top one that answers calls.
  return ({ ({ s2->cast_over(v) == s1, v->query_name(), shadow(v, 0) == s1,
               query_shadowing(s2) == s1 }),
            ({ 1, "second", 1, 1 }) });
}

mixed *test_refused_by_master() {
  object v = victim(), s = shade("shade");

  v->set_no_shadow(1);
  // A refusal by the master gives 0 and no error, unlike the nomask refusal in the next case.
  return ({ ({ s->cast_over(v), v->query_name(), query_shadowing(s) }), ({ 0, "victim", 0 }) });
}

mixed *test_nomask_refused() {
  object v = victim(), s = clone_object(DATA "sealed_shade");

  return ({ ({ catch(s->cast_over(v)), shadow(v, 0) }),
            ({ "*Illegal to shadow 'nomask' function \"sealed\".\n", 0 }) });
}

mixed *test_removed() {
  object v = victim(), s1 = shade("first"), s2 = shade("second");

  s1->cast_over(v);
  // Taking s1 out of the middle joins s2 directly to v. After lift() nothing shadows v, so the
  // last remove_shadow(s2) finds nothing to undo and returns 0.
  s2->cast_over(v);
  // s1 is shadowed by s2, whose own lift() would answer a call to s1.
  return ({ ({ remove_shadow(s1), v->query_name(), query_shadowing(s2) == v, s2->lift(),
               v->query_name(), shadow(v, 0), remove_shadow(s2) }),
            ({ 1, "second", 1, 1, "victim", 0, 0 }) });
}

mixed *test_remove_not_shadowing() {
  object v = victim(), s = shade("shade");

  s->cast_over(v);
  return ({ ({ remove_shadow(v), v->query_name() }), ({ 0, "shade" }) });
}

mixed *test_shadow_self() {
  object s = shade("shade");

  return ({ catch(s->cast_over(s)), "*shadow: Can't shadow self\n" });
}

mixed *test_shadow_master() {
  return ({ catch(shade("shade")->cast_over(master())),
            "*shadow: cannot shadow the master object.\n" });
}

mixed *test_shadow_in_environment() {
  object v = victim(), s = shade("shade");

  // The surrounding object is a different victim from v, so it is the mere fact of having an
  // environment that is refused.
  s->do_move(victim());
  return ({ catch(s->cast_over(v)),
            "*shadow: The shadow must not reside inside another object.\n" });
}

mixed *test_shadow_a_shadow() {
  object v = victim(), s1 = shade("first"), s2 = shade("second");

  s1->cast_over(v);
  // The target decides: s2 cast over v would have joined the chain, as in
  // test_chain_newest_on_top, but s1 is itself a shadow.
  return ({ catch(s2->cast_over(s1)), "*shadow: Can't shadow a shadow.\n" });
}

mixed *test_already_shadowing() {
  object s = shade("shade");

  s->cast_over(victim());
  return ({ catch(s->cast_over(victim())), "*shadow: Already shadowing.\n" });
}

mixed *test_shadowing_cannot_move() {
  object v = victim(), s = shade("shade");

  s->cast_over(v);
  return ({ catch(s->do_move(victim())), "*Can't move an object that is shadowing.\n" });
}

mixed *test_destruct_victim_takes_shadows() {
  object v = victim(), s1 = shade("first"), s2 = shade("second");

  s1->cast_over(v);
  s2->cast_over(v);
  // Destructing the victim takes the whole chain along; the variables then read as 0, so objectp
  // is 0 for all three.
  destruct(v);
  return ({ ({ objectp(v), objectp(s1), objectp(s2) }), ({ 0, 0, 0 }) });
}

mixed *test_destruct_shadow_keeps_victim() {
  object v = victim(), s = shade("shade");

  s->cast_over(v);
  destruct(s);
  return ({ ({ objectp(v), v->query_name() }), ({ 1, "victim" }) });
}

// The shadow's init adds commands bound to the victim; a function that is
// static in the victim is refused.
mixed *test_shadow_gives_victims_commands() {
  object room = clone_object(DATA "thing"), player = clone_object(DATA "thing");
  object v = victim(), s = clone_object(DATA "door_shade");

  player->setup("player", 1);
  player->do_move(room);
  // The shadow and the player must be in place before v enters the room, since that move makes the
  // driver call init for the player.
  s->cast_over(v);
  v->do_move(room);
  return ({ player->query_commands(), ({ ({ "open", 0, v, "open_door" }) }) });
}
