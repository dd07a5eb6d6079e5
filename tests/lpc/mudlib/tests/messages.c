// say, tell_room, shout, tell_object and message: who hears what.
inherit "/std/test";

#define THING "/tests/data/env/thing"

// Replaced by each gather(), in a new room, so what an earlier group heard does not show in a
// later case.
object room, speaker, a, b, stone, pet;

// Passing 0 for where leaves the object without an environment, as the rooms and the loner of the
// shout case need.
object make(string name, int live, object where) {
  object ob = clone_object(THING);

  ob->setup(name, live);
  if (where) ob->do_move(where);
  return ob;
}

// A room with a speaker, two listeners and a stone; the speaker carries a
// living pet.
void gather() {
  room = make("room", 0, 0);
  a = make("a", 1, room);
  b = make("b", 1, room);
  stone = make("stone", 0, room);
  speaker = make("speaker", 1, room);
  pet = make("pet", 1, speaker);
}

// The order is speaker, a, b, stone, pet, and the expected arrays that are compared with it follow
// the same order.
mixed *heard() {
  return ({ speaker->query_heard(), a->query_heard(), b->query_heard(), stone->query_heard(),
            pet->query_heard() });
}

void create() {
  area = "messages";
  cases = ({ "say_skips_speaker", "say_exclude_object", "say_exclude_array",
             "say_reaches_living_room", "say_too_long", "tell_room_all", "tell_room_exclude",
             "tell_room_number", "tell_room_by_name", "tell_room_missing", "shout_needs_environment",
             "tell_object_efun", "message_to_room", "message_exclude", "walk_stops_at_destructed" });
}

// The pet hears because say also reaches what the speaker carries; the stone is a neighbour but
// does not live.
mixed *test_say_skips_speaker() {
  gather();
  speaker->do_say("hi\n", 0);
  return ({ heard(), ({ ({ }), ({ "hi\n" }), ({ "hi\n" }), ({ }), ({ "hi\n" }) }) });
}

mixed *test_say_exclude_object() {
  gather();
  speaker->do_say("psst\n", a);
  return ({ heard(), ({ ({ }), ({ }), ({ "psst\n" }), ({ }), ({ "psst\n" }) }) });
}

mixed *test_say_exclude_array() {
  gather();
  speaker->do_say("psst\n", ({ a, pet }));
  return ({ heard(), ({ ({ }), ({ }), ({ "psst\n" }), ({ }), ({ }) }) });
}

// A living environment hears what is said inside it, though it is not among its own contents.
mixed *test_say_reaches_living_room() {
  object hall = make("hall", 1, 0), me = make("me", 1, hall);

  me->do_say("echo\n", 0);
  return ({ hall->query_heard(), ({ "echo\n" }) });
}

mixed *test_say_too_long() {
  string s = "x";

  gather();
  // 14 doublings make 2^14 = 16384 characters. A range includes both ends, so s[0..8192] has 8193
  // characters, one too many, and s[0..8191] has exactly 8192. The count of 1 shows that the
  // refused text never reached a.
  for (int i = 0; i < 14; i++) s += s;
  return ({ ({ catch(speaker->do_say(s[0..8192], 0)), catch(speaker->do_say(s[0..8191], 0)),
               sizeof(a->query_heard()) }),
            ({ "*Printable strings limited to length of 8192.\n", 0, 1 }) });
}

// Nobody counts as the speaker here, so the speaker hears too. The walk covers only what is
// directly in the room, which leaves out the pet.
mixed *test_tell_room_all() {
  gather();
  tell_room(room, "boom\n");
  return ({ heard(), ({ ({ "boom\n" }), ({ "boom\n" }), ({ "boom\n" }), ({ }), ({ }) }) });
}

mixed *test_tell_room_exclude() {
  gather();
  tell_room(room, "boom\n", ({ a, speaker }));
  return ({ heard(), ({ ({ }), ({ }), ({ "boom\n" }), ({ }), ({ }) }) });
}

mixed *test_tell_room_number() {
  gather();
  tell_room(room, 42);
  tell_room(room, 2.5);
  return ({ a->query_heard(), ({ "42", "2.5" }) });
}

mixed *test_tell_room_by_name() {
  object hall = load_object("/tests/data/env/log");
  object x = make("x", 1, hall);

  tell_room("/tests/data/env/log", "hello\n");
  return ({ x->query_heard(), ({ "hello\n" }) });
}

mixed *test_tell_room_missing() {
  return ({ catch(tell_room("/tests/data/env/nowhere", "x")), "*Bad argument 1 to tell_room()\n" });
}

// Each silent object lacks one condition: the stone has a room but does not live, the loner lives
// but has no environment.
mixed *test_shout_needs_environment() {
  object loner = make("loner", 1, 0);

  gather();
  speaker->do_shout("hey\n");
  return ({ ({ a->query_heard(), stone->query_heard(), loner->query_heard() }),
            ({ ({ "hey\n" }), ({ }), ({ }) }) });
}

// The stone gets the text although it does not live; say and tell_room pass it over.
mixed *test_tell_object_efun() {
  gather();
  tell_object(stone, "psst\n");
  return ({ stone->query_heard(), ({ "psst\n" }) });
}

// A room that neither lives nor has a connection passes the message to the
// living objects it holds.
mixed *test_message_to_room() {
  gather();
  message("say", "hi\n", room);
  // The stone is named as a target, yet it neither lives nor holds anything living, so nobody gets
  // the text through it.
  message("tell", "you\n", ({ a, stone }));
  return ({ ({ a->query_heard(), b->query_heard(), stone->query_heard(), pet->query_heard() }),
            ({ ({ "say:hi\n", "tell:you\n" }), ({ "say:hi\n" }), ({ }), ({ }) }) });
}

mixed *test_message_exclude() {
  gather();
  message("say", "hi\n", room, a);
  message("say", "ho\n", room, ({ b, speaker }));
  return ({ ({ a->query_heard(), b->query_heard(), speaker->query_heard() }),
            ({ ({ "say:ho\n" }), ({ "say:hi\n" }), ({ "say:hi\n" }) }) });
}

// A listener that its message destructs ends the walk: whoever stands
// behind it in the room hears nothing.
mixed *test_walk_stops_at_destructed() {
  // The object called last goes in first because a newcomer is put at the head of the room's
  // contents: the walk then comes to glass before it.
  object hall = make("hall", 0, 0), last = make("last", 1, hall);
  object glass = make("glass", 1, hall), me = make("me", 1, hall);
  mixed *said, *told;

  glass->set_fragile(1);
  me->do_say("crack\n", 0);
  said = ({ objectp(glass), last->query_heard() });
  // The first glass is gone, so the tell_room() walk needs a new one, again ahead of last.
  glass = make("glass", 1, hall);
  glass->set_fragile(1);
  tell_room(hall, "crack\n", ({ me }));
  told = ({ objectp(glass), last->query_heard() });
  return ({ ({ said, told }), ({ ({ 0, ({ }) }), ({ 0, ({ }) }) }) });
}
