// add_action and the command parser: verbs and their flags, the order in
// which commands are tried, changing commands from a command function,
// command(), commands(), query_verb() and living objects.
inherit "/std/test";

#define THING "/tests/data/env/thing"

// The scene of the current case. Each meet() replaces all three, so anything a case still needs
// from the old giver must be read before it calls meet() again.
object room, player, giver;

// Sets the object up before moving it, so that it is ready when it meets what is already there.
// With 0 for `where` it stays outside any room.
object make(string name, int live, object where) {
  object ob = clone_object(THING);

  ob->setup(name, live);
  if (where) ob->do_move(where);
  return ob;
}

// A player in a fresh room, and an object beside it that gives the player
// the listed actions when it arrives.
void meet(mixed *actions) {
  room = make("room", 0, 0);
  player = make("player", 1, room);
  giver = make("giver", 0, 0);
  // The actions, each ({ function, verb, flag }), must be set before the move: they are handed out
  // on arrival, so the other way round the player would get none.
  giver->set_actions(actions);
  giver->do_move(room);
}

void create() {
  area = "commands";
  cases = ({ "verb_with_argument", "verb_alone", "argument_keeps_inner_blanks",
             "trailing_blanks_dropped", "nospace_verb", "short_verb", "plain_verb_needs_word",
             "empty_verb_matches_all", "newest_first", "all_reject", "empty_command",
             "verb_list", "function_pointer", "missing_function", "hash_function_name",
             "remove_action_then_reject", "remove_action_then_accept",
             "move_then_reject", "nested_command", "commands_listing",
             "query_verb_outside", "parting_removes_commands", "far_object_gives_nothing",
             "disable_commands_takes_back", "destruct_takes_back", "command_too_long",
             "command_by_non_living", "long_verb_cut", "carried_and_surrounding_givers" });
}

mixed *test_verb_with_argument() {
  meet(({ ({ "accept", "go", 0 }) }));
  // An entry of query_calls() holds the function, the verb, the argument and a last number that is
  // 1 when no argument was passed and 0 otherwise. An accepted command returns some positive
  // number, so it is only compared with 0.
  return ({ ({ player->do_command("go north") > 0, giver->query_calls() }),
            ({ 1, ({ ({ "accept", "go", "north", 0 }) }) }) });
}

mixed *test_verb_alone() {
  meet(({ ({ "accept", "go", 0 }) }));
  player->do_command("go");
  return ({ giver->query_calls(), ({ ({ "accept", "go", 0, 1 }) }) });
}

mixed *test_argument_keeps_inner_blanks() {
  meet(({ ({ "accept", "put", 0 }) }));
  // Only the first blank separates verb and argument; the others reach the function untouched.
  player->do_command("put coin  in   box");
  return ({ giver->query_calls(), ({ ({ "accept", "put", "coin  in   box", 0 }) }) });
}

mixed *test_trailing_blanks_dropped() {
  meet(({ ({ "accept", "go", 0 }) }));
  // Blanks alone after the verb count as no argument, so the last number is 1, just as for a plain
  // "go".
  player->do_command("go   ");
  player->do_command("go east  ");
  return ({ giver->query_calls(),
            ({ ({ "accept", "go", 0, 1 }), ({ "accept", "go", "east", 0 }) }) });
}

mixed *test_nospace_verb() {
  meet(({ ({ "accept", "'", 2 }) }));
  // With flag 2 the verb is a prefix that needs no blank after it. The argument is all that
  // follows it, "hello there", while the verb reported is the first word without the prefix. A
  // lone "'" passes an empty string, not a missing argument, hence the 0 at the end.
  player->do_command("'hello there");
  player->do_command("'");
  return ({ giver->query_calls(),
            ({ ({ "accept", "hello", "hello there", 0 }), ({ "accept", "", "", 0 }) }) });
}

mixed *test_short_verb() {
  meet(({ ({ "accept", "exa", 1 }) }));
  // With flag 1 the verb matches any first word that begins with it, and the word as typed is
  // reported: "examine", not "exa". The shorter "ex" does not match.
  player->do_command("examine box");
  player->do_command("exa");
  return ({ ({ player->do_command("ex box"), giver->query_calls() }),
            ({ 0, ({ ({ "accept", "examine", "box", 0 }), ({ "accept", "exa", 0, 1 }) }) }) });
}

mixed *test_plain_verb_needs_word() {
  meet(({ ({ "accept", "go", 0 }) }));
  return ({ ({ player->do_command("gonorth"), player->do_command("g"), giver->query_calls() }),
            ({ 0, 0, ({ }) }) });
}

mixed *test_empty_verb_matches_all() {
  meet(({ ({ "accept", "", 0 }) }));
  player->do_command("dance wildly");
  return ({ giver->query_calls(), ({ ({ "accept", "dance", "wildly", 0 }) }) });
}

// The newest command is tried first; one that accepts ends the walk.
mixed *test_newest_first() {
  mixed *first, *second;

  // The action added last is the newest. Here that is the rejecting one, so both are called; in
  // the second scene the accepting one comes first and the other is never reached.
  meet(({ ({ "accept", "jump", 0 }), ({ "reject", "jump", 0 }) }));
  player->do_command("jump");
  first = giver->query_calls();
  meet(({ ({ "reject", "jump", 0 }), ({ "accept", "jump", 0 }) }));
  player->do_command("jump");
  second = giver->query_calls();
  return ({ ({ first, second }),
            ({ ({ ({ "reject", "jump", 0, 1 }), ({ "accept", "jump", 0, 1 }) }),
               ({ ({ "accept", "jump", 0, 1 }) }) }) });
}

mixed *test_all_reject() {
  meet(({ ({ "reject", "sing", 0 }), ({ "reject", "sing", 0 }) }));
  // A return of 0 does not tell a verb that everyone rejected from one nobody knows; the count of
  // 2 shows that "sing" did reach both functions.
  return ({ ({ player->do_command("sing"), sizeof(giver->query_calls()),
               player->do_command("hum") }),
            ({ 0, 2, 0 }) });
}

mixed *test_empty_command() {
  meet(({ ({ "accept", "", 0 }) }));
  // Even the empty verb, which matches any word, is not tried for an empty or blank line.
  return ({ ({ player->do_command(""), player->do_command("   "), giver->query_calls() }),
            ({ 0, 0, ({ }) }) });
}

mixed *test_verb_list() {
  // An array adds the action once for each string in it; the 7 is skipped without an error.
  meet(({ ({ "accept", ({ "n", 7, "north" }), 0 }) }));
  player->do_command("north");
  player->do_command("n");
  return ({ giver->query_calls(),
            ({ ({ "accept", "north", 0, 1 }), ({ "accept", "n", 0, 1 }) }) });
}

mixed *test_function_pointer() {
  object g = make("g", 0, 0);

  meet(({ }));
  // The pointer comes from the giver, which exists only after meet(). By then it has already
  // arrived with no actions, so it has to leave the room and come back to hand out the new one.
  giver->set_actions(({ ({ giver->accept_pointer(), "wave", 0 }) }));
  giver->do_move(make("elsewhere", 0, 0));
  giver->do_move(room);
  player->do_command("wave hand");
  // The listing shows "<function>" in place of a name, and the flag reads 4 although 0 was given.
  return ({ ({ giver->query_calls(), player->query_commands()[0][3],
               player->query_commands()[0][1] }),
            ({ ({ ({ "accept", "wave", "hand", 0 }) }), "<function>", 4 }) });
}

mixed *test_missing_function() {
  meet(({ ({ "no_such_function", "zap", 0 }) }));
  // Adding the action raises no error, as meet() runs outside the catch; the missing function is
  // noticed only when the verb is used.
  return ({ catch(player->do_command("zap")), "*Function for verb 'zap' not found.\n" });
}

// A name beginning with "#" is never called by the parser.
mixed *test_hash_function_name() {
  meet(({ ({ "#accept", "zap", 0 }) }));
  return ({ ({ catch(player->do_command("zap")), giver->query_calls() }),
            ({ "*Illegal function name.\n", ({ }) }) });
}

mixed *test_remove_action_then_reject() {
  meet(({ ({ "accept", "drop", 0 }), ({ "remove_and_reject", "drop", 0 }) }));
  // The function added last runs first. Its zero would send the parser on through a list it has
  // just changed, so the driver raises an error, and "accept" is not reached: one call is
  // recorded.
  return ({ ({ catch(player->do_command("drop")), sizeof(giver->query_calls()) }),
            ({ "*Illegal to call remove_action() from a verb returning zero.\n", 1 }) });
}

mixed *test_remove_action_then_accept() {
  meet(({ ({ "remove_and_accept", "drop", 0 }) }));
  // The first "drop" succeeds and takes the action away, so the second finds nothing and the count
  // stays at 1.
  return ({ ({ player->do_command("drop") > 0, player->do_command("drop"),
               sizeof(giver->query_calls()) }),
            ({ 1, 0, 1 }) });
}

// A command function that leaves (taking its commands with it) and rejects.
mixed *test_move_then_reject() {
  meet(({ ({ "accept", "leave", 0 }), ({ "move_away_and_reject", "leave", 0 }) }));
  // The destination has to be set before the command runs. Being the newest, move_away_and_reject
  // is tried first, and its zero brings the error before "accept" gets a turn.
  giver->set_kick_to(make("yard", 0, 0));
  return ({ catch(player->do_command("leave")),
            "*Illegal to move or destruct an object defining actions from a verb function which "
            "returns zero.\n" });
}

// A command run from inside another: each sees its own verb.
mixed *test_nested_command() {
  meet(({ ({ "accept", "wave", 0 }), ({ "forced_inner", "greet", 0 }) }));
  // The outer call is recorded first, then the "wave" it forces, which has no argument of its own:
  // "bob" belongs to "greet" alone.
  return ({ ({ player->do_command("greet bob") > 0, giver->query_calls() }),
            ({ 1, ({ ({ "forced_inner", "greet", "bob", 0 }), ({ "accept", "wave", 0, 1 }) }) }) });
}

mixed *test_commands_listing() {
  meet(({ ({ "accept", "go", 0 }), ({ "reject", "exa", 1 }), ({ "accept", "'", 2 }) }));
  // The newest action is listed first. An entry is ({ verb, flag, giver, function }), a different
  // order from the one set_actions() takes.
  return ({ player->query_commands(),
            ({ ({ "'", 2, giver, "accept" }), ({ "exa", 1, giver, "reject" }),
               ({ "go", 0, giver, "accept" }) }) });
}

mixed *test_query_verb_outside() { return ({ query_verb(), 0 }); }

mixed *test_parting_removes_commands() {
  meet(({ ({ "accept", "go", 0 }) }));
  // Here the player leaves and the giver stays, the reverse of test_move_then_reject().
  player->do_move(make("yard", 0, 0));
  return ({ ({ player->query_commands(), player->do_command("go") }), ({ ({ }), 0 }) });
}

// The action is offered while the player meets nobody that could give it.
mixed *test_far_object_gives_nothing() {
  object far = make("far", 0, 0);

  // The giver in the player's own room offers nothing, so a command in the list could only have
  // come from `far`.
  meet(({ }));
  far->set_actions(({ ({ "accept", "go", 0 }) }));
  far->do_move(make("other room", 0, 0));
  return ({ player->query_commands(), ({ }) });
}

// A living giver that stops living takes back what it gave the room's
// living objects.
mixed *test_disable_commands_takes_back() {
  object other;

  // The scene is built by hand because meet() makes a giver that is not living. The player is
  // there before the giver and `other` comes after it, so both ways of getting the action are
  // covered.
  room = make("room", 0, 0);
  player = make("player", 1, room);
  giver = make("giver", 1, 0);
  giver->set_actions(({ ({ "accept", "go", 0 }) }));
  giver->do_move(room);
  other = make("other", 1, room);
  giver->live(0);
  return ({ ({ player->query_commands(), other->query_commands() }), ({ ({ }), ({ }) }) });
}

mixed *test_destruct_takes_back() {
  meet(({ ({ "accept", "go", 0 }) }));
  destruct(giver);
  return ({ ({ player->query_commands(), player->do_command("go") }), ({ ({ }), 0 }) });
}

mixed *test_command_too_long() {
  string s = "x";

  meet(({ ({ "accept", "", 0 }) }));
  // Ten doublings give 1024 characters. Ranges include both ends, so s[0..999] is 1000 characters
  // and too long, while s[0..998] is 999 and passes; catch() then returns 0.
  for (int i = 0; i < 10; i++) s += s;
  return ({ ({ catch(player->do_command(s[0..999])), catch(player->do_command(s[0..998])) }),
            ({ "*Too long command.\n", 0 }) });
}

// A non-living object holds no commands: nothing is added to it.
mixed *test_command_by_non_living() {
  object stone;

  meet(({ ({ "accept", "go", 0 }) }));
  stone = make("stone", 0, 0);
  stone->do_move(room);
  return ({ ({ stone->query_commands(), stone->do_command("go") }), ({ ({ }), 0 }) });
}

// query_verb reports at most 99 characters of an over-long first word.
mixed *test_long_verb_cut() {
  string word = "abcdefghij";

  meet(({ ({ "accept", "", 0 }) }));
  // Eleven times ten letters make 110 characters, of which word[0..98] is the first 99. Only the
  // reported verb is cut: the argument is still found after the whole word.
  word = word + word + word + word + word + word + word + word + word + word + word;
  player->do_command(word + " now");
  return ({ giver->query_calls(), ({ ({ "accept", word[0..98], "now", 0 }) }) });
}

// Commands come from what the player carries and from the room it enters,
// as well as from what lies beside it.
mixed *test_carried_and_surrounding_givers() {
  object hall = make("hall", 0, 0), bag = make("bag", 0, 0);

  meet(({ }));
  bag->set_actions(({ ({ "accept", "open", 0 }) }));
  // The bag hands out "open" on arriving in the player, and the command must survive the player's
  // own move to the hall, which adds "out". The giver from meet() has no actions, so exactly 2 are
  // left.
  bag->do_move(player);
  hall->set_actions(({ ({ "accept", "out", 0 }) }));
  player->do_move(hall);
  return ({ ({ player->do_command("open") > 0, player->do_command("out") > 0,
               sizeof(player->query_commands()) }),
            ({ 1, 1, 2 }) });
}
