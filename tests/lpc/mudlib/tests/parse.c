// parse_command: every placeholder, numbers and ordinals, "all", plurals,
// adjectives, prepositions, alternatives, failures, the master's names and
// the environment argument.
inherit "/std/test";

#define THING "/tests/data/pthing"

// Each argument is an array of words, or 0 for none. Without plurals the parser makes them from
// the ids, which the plural cases below rely on.
object make(mixed ids, mixed plurals, mixed adjectives) {
  object ob = clone_object(THING);

  ob->setup(ids, plurals, adjectives);
  return ob;
}

void create() {
  area = "parse";
  cases = ({ "get_all", "get_second", "adjective_and_object", "text_around_word",
             "optional_word", "optional_needs_a_word", "unquoted_uses_no_word", "numbers",
             "made_plurals", "plural_list_and_count", "living", "living_by_name",
             "master_prepositions", "caller_prepositions", "alternatives",
             "failure_stores_nothing_more", "bad_environment", "object_environment",
             "empty_inputs", "master_ids", "several_word_id", "text_last",
             "more_placeholders_than_lvalues", "plural_rules", "destructed_in_array",
             "random_sentences" });
}

// A %i value is an array: a number first, then every object that fits. The number is 0 for "all"
// or a plural, positive for a count and negative for an ordinal.
mixed *test_get_all() {
  object a = make(({ "ball" }), 0, 0), b = make(({ "box" }), 0, 0);
  mixed what;
  int r = parse_command("get all", ({ a, b }), "'get' %i", what);

  return ({ ({ r, what }), ({ 1, ({ 0, a, b }) }) });
}

// The parser does not pick the second sword: it stores -2 and both swords in their order, and the
// choice is left to the caller. The coin is dropped because its id does not fit.
mixed *test_get_second() {
  object s1 = make(({ "sword" }), 0, 0), s2 = make(({ "sword" }), 0, 0), c = make(({ "coin" }), 0, 0);
  mixed what;
  int r = parse_command("get second sword", ({ s1, c, s2 }), "'get' %i", what);

  return ({ ({ r, what }), ({ 1, ({ -2, s1, s2 }) }) });
}

// Both adjectives must belong to the ball. No number was given, so the singular counts as 1, while
// %o stores the object itself with no array around it.
mixed *test_adjective_and_object() {
  object ball = make(({ "ball" }), 0, ({ "red", "bouncy" })), box = make(({ "box" }), 0, 0);
  mixed what, where;
  int r = parse_command("put red bouncy ball in box", ({ ball, box }), "'put' %i 'in' %o",
                        what, where);

  return ({ ({ r, what, where }), ({ 1, ({ 1, ball }), box }) });
}

// The first %s takes words until the quoted word after it matches, and the last one takes the
// rest.
mixed *test_text_around_word() {
  string a, b;
  int r = parse_command("hit orc with big club", ({ }), "%s 'with' %s", a, b);

  return ({ ({ r, a, b }), ({ 1, "hit orc", "big club" }) });
}

mixed *test_optional_word() {
  string a, b;
  int r1 = parse_command("the door", ({ }), "[the] %w", a);
  int r2 = parse_command("door", ({ }), "[the] %w", b);

  return ({ ({ r1, a, r2, b }), ({ 1, "door", 1, "door" }) });
}

// The bracketed word may differ or be absent before other words, but once the sentence has run out
// the pattern still has an element left and the parse fails.
mixed *test_optional_needs_a_word() {
  string a;
  return ({ parse_command("door", ({ }), "%w [now]", a), 0 });
}

// foo stands in the pattern without quotes or brackets: it is passed over and "book" is still
// there for %w.
mixed *test_unquoted_uses_no_word() {
  string a;
  int r = parse_command("get book", ({ }), "'get' foo %w", a);

  return ({ ({ r, a }), ({ 1, "book" }) });
}

mixed *test_numbers() {
  // Ordinals come out negative and "all" is 0. Digits are read up to the first other character, so
  // "7up" is 7. The ordinal of nine is spelled "nineth" for the parser, so "ninetynineth" gives
  // -99 and "ninetyninth" is no number.
  mixed *rows = ({ ({ "twentythree", 23 }), ({ "third", -3 }), ({ "12", 12 }), ({ "7up", 7 }),
                   ({ "all", 0 }), ({ "nineteen", 19 }), ({ "nineth", -9 }),
                   ({ "twentieth", -20 }), ({ "ninetynineth", -99 }), ({ "ninetyninth", 0 }), ({ "forty", 40 }) });
  mixed *got = ({ }), *want = ({ });
  int n;

  foreach (mixed *row in rows) {
    // 999 is a value no row expects from a successful parse, so it shows whether n was written; a
    // start at 0 could not tell "all" from a failure.
    n = 999;
    got += ({ ({ row[0], parse_command(row[0], ({ }), "%d", n), n }) });
    // A word that is no number fails and leaves the variable alone.
    want += ({ row[0] == "ninetyninth" ? ({ row[0], 0, 999 }) : ({ row[0], 1, row[1] }) });
  }
  // A sign is not part of a number here, so "-5" fails just as the plain word "many" does.
  n = 999;
  got += ({ ({ "-5", parse_command("-5", ({ }), "%d", n), n }) });
  want += ({ ({ "-5", 0, 999 }) });
  got += ({ ({ "many", parse_command("many", ({ }), "%d", n), n }) });
  want += ({ ({ "many", 0, 999 }) });
  return ({ got, want });
}

// Both objects are present each time, so the result also shows that "knives" does not take in the
// blade, nor "blades" the knife.
mixed *test_made_plurals() {
  object knife = make(({ "knife" }), 0, 0), blade = make(({ "blade" }), 0, 0);
  mixed a, b;
  int r1 = parse_command("get knives", ({ knife, blade }), "'get' %i", a);
  int r2 = parse_command("get blades", ({ knife, blade }), "'get' %i", b);

  return ({ ({ r1, a, r2, b }), ({ 1, ({ 0, knife }), 1, ({ 0, blade }) }) });
}

// "geese" cannot be made by rule, so it is given in setup(). The count is stored as asked, 2 or 1,
// and both geese are listed either way: %i does not shorten the list to the count.
mixed *test_plural_list_and_count() {
  object g1 = make(({ "goose" }), ({ "geese" }), 0), g2 = make(({ "goose" }), ({ "geese" }), 0);
  mixed a, b;
  int r1 = parse_command("get two geese", ({ g1, g2 }), "'get' %i", a);
  int r2 = parse_command("get goose", ({ g1, g2 }), "'get' %i", b);

  return ({ ({ r1, a, r2, b }), ({ 1, ({ 2, g1, g2 }), 1, ({ 1, g1, g2 }) }) });
}

// Both objects have the id "orc", and the rock comes first; %l leaves it out because live() was
// called only on the other one.
mixed *test_living() {
  object orc = make(({ "orc" }), 0, 0), rock = make(({ "orc" }), 0, 0);
  mixed who;
  int r;

  orc->live("grumsh");
  r = parse_command("kill orc", ({ rock, orc }), "'kill' %l", who);
  return ({ ({ r, who }), ({ 1, ({ 1, orc }) }) });
}

// The environment is empty, so the troll can only be found by its living name. In that case %l
// stores the object itself, not an array with a number.
mixed *test_living_by_name() {
  object troll = make(({ "troll" }), 0, 0);
  mixed who;
  int r;

  troll->live("ugbert");
  r = parse_command("hug ugbert", ({ }), "'hug' %l", who);
  return ({ ({ r, who }), ({ 1, troll }) });
}

mixed *test_master_prepositions() {
  object ball = make(({ "ball" }), 0, 0), box = make(({ "box" }), 0, 0);
  mixed a, p, b, a2, p2, b2;
  int r1, r2, r3;

  // The first preposition of the list that matches wins.
  r1 = parse_command("put ball in box", ({ ball, box }), "'put' %o %p %o", a, p, b);
  // "in" stands before "in front of" in the master's list and matches first, which leaves "front
  // of box" for the last %o; no object fits that, so r2 is 0.
  r2 = parse_command("put ball in front of box", ({ ball, box }), "'put' %o %p %o", a2, p2, b2);
  // The five entries are ids, plurals, adjectives, prepositions and the word for all. With the
  // longer preposition first, the same sentence parses.
  master()->set_parse_lists(({ ({ }), ({ }), ({ "the" }), ({ "in front of", "in" }), "all" }));
  r3 = parse_command("put ball in front of box", ({ ball, box }), "'put' %o %p %o", a2, p2, b2);
  // The master is shared by all cases, so its usual lists must be put back before returning.
  master()->set_parse_lists(({ ({ }), ({ }), ({ "the" }), ({ "in", "on", "from", "in front of" }), "all" }));
  return ({ ({ r1, a, p, b, r2, r3, p2 }), ({ 1, ball, "in", box, 0, 1, "in front of" }) });
}

// An array already in the %p variable is used in place of the master's list, which has no "under".
// The match changes places with the first entry, so the caller finds it at p[0]; "beside" keeps
// its place.
mixed *test_caller_prepositions() {
  object ball = make(({ "ball" }), 0, 0), box = make(({ "box" }), 0, 0);
  mixed a, b, p = ({ "on", "under", "beside" });
  int r = parse_command("put ball under box", ({ ball, box }), "'put' %o %p %o", a, p, b);

  return ({ ({ r, p }), ({ 1, ({ "under", "on", "beside" }) }) });
}

// One of the quoted words joined by "/" is enough. "take" fits the second, so the parse goes on
// behind 'grab' with %o.
mixed *test_alternatives() {
  object ball = make(({ "ball" }), 0, 0);
  mixed a, b;
  int r1 = parse_command("take ball", ({ ball }), "'get' / 'take' / 'grab' %o", a);
  int r2 = parse_command("steal ball", ({ ball }), "'get' / 'take' %o", b);

  return ({ ({ r1, a, r2, b }), ({ 1, ball, 0, 0 }) });
}

// The first parse fails at the verb, the second at the object; in both the variable keeps the
// value it had before.
mixed *test_failure_stores_nothing_more() {
  object ball = make(({ "ball" }), 0, 0);
  mixed a = "kept", b = "kept";
  int r1 = parse_command("drop ball", ({ ball }), "'get' %o", a);
  int r2 = parse_command("get stone", ({ ball }), "'get' %o", b);

  return ({ ({ r1, a, r2, b }), ({ 0, "kept", 0, "kept" }) });
}

mixed *test_bad_environment() {
  string w;
  return ({ catch(parse_command("x", 5, "%w", w)), "*Bad second argument to parse_command()\n" });
}

// Given an object, the parser searches that object and everything inside it at any depth: the coin
// is found two levels down, and the room finds itself.
mixed *test_object_environment() {
  object room = make(({ "room" }), 0, 0), chest = make(({ "chest" }), 0, 0),
         coin = make(({ "coin" }), 0, 0);
  mixed a, b;
  int r1, r2;

  chest->move(room);
  coin->move(chest);
  r1 = parse_command("get coin", room, "'get' %o", a);
  r2 = parse_command("look room", room, "'look' %o", b);
  return ({ ({ r1, a, r2, b }), ({ 1, coin, 1, room }) });
}

mixed *test_empty_inputs() {
  string w;
  return ({ ({ parse_command("", ({ }), "%w", w), parse_command("x", ({ }), "", w) }), ({ 0, 0 }) });
}

// The master's ids are added to those of every object: a answers to "thing" besides "ball", and b,
// set up with no ids at all, does too. The word for all is the master's as well, here "every".
mixed *test_master_ids() {
  object a = make(({ "ball" }), 0, 0), b = make(0, 0, 0);
  mixed one, all;
  int r1, r2;

  master()->set_parse_lists(({ ({ "thing" }), ({ "things" }), ({ "the" }), ({ "in" }), "every" }));
  r1 = parse_command("get thing", ({ a, b }), "'get' %i", one);
  r2 = parse_command("get every", ({ a, b }), "'get' %i", all);
  // Put back for the other cases, which count on "all" and on these prepositions.
  master()->set_parse_lists(({ ({ }), ({ }), ({ "the" }), ({ "in", "on", "from", "in front of" }), "all" }));
  return ({ ({ r1, one, r2, all }), ({ 1, ({ 1, a, b }), 1, ({ 0, a, b }) }) });
}

// The bottle is listed first and its id is the start of "bottle cap", but it has no adjective
// "rusty" and would leave "cap" over, so only the cap fits.
mixed *test_several_word_id() {
  object cap = make(({ "bottle cap" }), 0, ({ "rusty" })), bottle = make(({ "bottle" }), 0, 0);
  mixed a;
  int r = parse_command("get rusty bottle cap", ({ bottle, cap }), "'get' %o", a);

  return ({ ({ r, a }), ({ 1, cap }) });
}

// A closing %s accepts no words at all: b goes from "x" to the empty string and the parse still
// succeeds.
mixed *test_text_last() {
  string a = "x", b = "x";
  int r1 = parse_command("say hello there", ({ }), "'say' %s", a);
  int r2 = parse_command("say", ({ }), "'say' %s", b);

  return ({ ({ r1, a, r2, b }), ({ 1, "hello there", 1, "" }) });
}

// The second %w has to match "bob", but with no variable left its value is dropped.
mixed *test_more_placeholders_than_lvalues() {
  string a;
  int r = parse_command("give coin to bob", ({ }), "'give' %w 'to' %w", a);

  return ({ ({ r, a }), ({ 1, "coin" }) });
}

mixed *test_plural_rules() {
  // ids and plural are paired by index. Besides the regular endings they cover irregular words,
  // words that stay the same, and an id of several words in which both nouns change.
  string *ids = ({ "wolf", "match", "dish", "glass", "box", "fly", "soliloquy", "day", "tooth",
                   "child", "sheep", "fox", "at", "pair of boot" });
  string *plural = ({ "wolves", "matches", "dishes", "glasses", "boxes", "flies", "soliloquies",
                      "days", "teeth", "children", "sheep", "foxes", "at", "pairs of boots" });
  mixed *got = ({ });

  for (int i = 0; i < sizeof(ids); i++) {
    object ob = make(({ ids[i] }), 0, 0);
    mixed v;
    // v is new in each round and is indexed only after a successful parse, as && stops at a 0. A
    // wrong plural therefore gives 0 in got, not an error.
    got += ({ parse_command("get " + plural[i], ({ ob }), "'get' %i", v) && v[1] == ob });
  }
  return ({ got, map(ids, (: 1 :)) });
}

// The array's entry for a turns to 0 when a is destructed, so the parser is handed a 0 among the
// objects and must step over it.
mixed *test_destructed_in_array() {
  object a = make(({ "ball" }), 0, 0), b = make(({ "ball" }), 0, 0);
  object *env = ({ a, b });
  mixed v;
  int r;

  destruct(a);
  r = parse_command("get ball", env, "'get' %i", v);
  return ({ ({ r, v, env[0] }), ({ 1, ({ 1, b }), 0 }) });
}

// What a stored value must be for each placeholder.
int right_type(string element, mixed v) {
  switch (element) {
    case "%s": case "%w": return stringp(v);
    case "%d": return intp(v);
    // An %i value must hold at least one object behind its number; an array with the number alone
    // counts as wrong.
    case "%i": return pointerp(v) && sizeof(v) >= 2 && intp(v[0]);
    case "%o": return objectp(v);
    // Both forms are legal: an array when found in the environment, an object when found by living
    // name.
    case "%l": return pointerp(v) || objectp(v);
    case "%p": return stringp(v);
  }
  return 0;
}

// The sentences differ from run to run, so the case asks only for what must hold for any input: no
// error, a result of 0 or 1, and a fitting type in each variable that was written.
mixed *test_random_sentences() {
  string *pool = ({ "get", "the", "red", "ball", "balls", "all", "two", "second", "in", "box",
                    "orc", "with", "front", "of", "12", "", "x" });
  string *elements = ({ "%s", "%w", "%d", "%i", "%o", "%l", "%p", "'get'", "[the]", "foo",
                        "'in'", "%x", "%S" });
  object *env = ({ make(({ "ball" }), 0, ({ "red" })), make(({ "box" }), 0, 0),
                   make(({ "orc" }), 0, 0) });
  int bad;

  for (int round = 0; round < 400; round++) {
    string *words = ({ }), *pattern = ({ }), *holders = ({ });
    mixed *v = allocate(4);
    int r;

    // Counting down to 0 inclusive makes one to six words, and the next loop one to five elements.
    for (int i = random(6); i >= 0; i--) words += ({ pool[random(sizeof(pool))] });
    for (int i = random(5); i >= 0; i--) pattern += ({ elements[random(sizeof(elements))] });
    // Only placeholders that store a value are collected, in pattern order, so holders[i]
    // describes v[i]. "%x" and "%S" are left out and must not use up a variable.
    foreach (string e in pattern)
      if (member_array(e, ({ "%s", "%w", "%d", "%i", "%o", "%l", "%p" })) >= 0) holders += ({ e });
    v[0] = v[1] = v[2] = v[3] = "unset";
    r = parse_command(implode(words, " "), env, implode(pattern, " "), v[0], v[1], v[2], v[3]);
    if (r != 0 && r != 1) bad++;
    // A pattern can hold five placeholders but there are four variables, hence the second bound.
    // The result r is not asked: what a failed parse has stored must have the right type too.
    for (int i = 0; i < sizeof(holders) && i < 4; i++)
      if (v[i] != "unset" && !right_type(holders[i], v[i])) bad++;
  }
  return ({ bad, 0 });
}
