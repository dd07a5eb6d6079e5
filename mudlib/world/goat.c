// Bramble, the village goat.  A heart beat makes her wander the open-air
// rooms; call-outs let her greet whoever she meets and eat the apples that
// people drop near her.
string *greetings = ({ "bleats at", "nudges", "sniffs at", "stares thoughtfully at" });
int patience = 5;   // heart beats left before she wanders on

void create() {
  enable_commands();
  set_living_name("bramble");
  set_heart_beat(1);
}

string query_name() { return "bramble"; }
string query_short() { return "Bramble the goat"; }
string query_long() {
  return "A scruffy brown goat with one crooked horn and a knowing look.\n"
         "She seems to be looking for something to eat.\n";
}
int id(string name) { return name == "goat" || name == "bramble"; }
void move(mixed destination) { move_object(destination); }

// Goats go where they are pushed when their room goes.
void move_or_destruct(object destination) {
  if (destination) move_object(destination);
}

void heart_beat() {
  object here = environment(), there;
  mapping exits;
  string *directions, direction;

  if (!here || --patience > 0) return;
  patience = 8 + random(8);
  exits = here->query_exits();
  if (!exits || !sizeof(exits)) return;
  directions = keys(exits);
  direction = directions[random(sizeof(directions))];
  there = load_object(exits[direction]);
  if (!there || !there->query_outdoors()) return;
  tell_room(here, "Bramble the goat trots off " + direction + ".\n", ({ this_object() }));
  move_object(there);
  tell_room(there, "Bramble the goat trots in.\n", ({ this_object() }));
}

// Called whenever a living thing arrives next to her.
void init() {
  object who = this_player();

  if (who && interactive(who)) call_out("greet", 1, who);
}

void greet(object who) {
  string how = greetings[random(sizeof(greetings))];

  if (!who || environment(who) != environment()) return;
  tell_room(environment(), "Bramble the goat " + how + " " + who->query_cap_name() + ".\n",
            ({ this_object() }));
}

// She listens for apples landing on the ground.
void catch_tell(string message) {
  if (sscanf(message, "%*s drops a red apple%*s") == 2) call_out("eat_apple", 2);
}

void eat_apple() {
  object apple = environment() ? present("apple", environment()) : 0;

  if (!apple) return;
  destruct(apple);
  tell_room(environment(), "Bramble the goat munches the apple happily.\n", ({ this_object() }));
}
