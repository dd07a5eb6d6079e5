// The body a person plays in Lanternfold: its commands, what it says and
// hears, and saving and restoring it between visits.
#include <globals.h>

// Saved with the player.
string name;
string password;      // as crypt() made it; never the clear text
string location;      // file name of the room last stood in
// Rebuilt from scratch by save_me and turned back into objects by enter_world. Two apples give two
// equal entries, and each comes back as a fresh clone.
string *carried = ({ });  // file names of the items carried
// Saved with the rest, but set_name works it out again from ADMINS, so a change to that list takes
// effect at the next login.
int admin;

// Being static, it is left out of the save file, so a restored body starts awake.
static int sleeping;  // lost its connection and waits for its owner

// ------------------------------------------------------------ identity

void set_name(string n) {
  name = n;
  // member_array gives -1 for a name that is not in the list, hence the test against 0.
  admin = member_array(n, ADMINS) >= 0;
}
string query_name() { return name; }
// Others name a player by its name in commands (give apple to bob).
string *parse_command_id_list() { return name ? ({ name }) : ({ }); }
string query_cap_name() { return capitalize(name); }
string query_short() {
  // The brackets are needed: + binds tighter than ?:, so without them the joined string would
  // become the condition.
  return query_cap_name() + (admin ? " the builder" : "") + (sleeping ? " (asleep)" : "");
}
string query_long() {
  return query_cap_name() + " is a resident of Lanternfold" + (sleeping ? ", fast asleep" : "") +
         ".\n";
}
int id(string n) { return n == name; }
int query_admin() { return admin; }

void set_password(string hashed) { password = hashed; }
// The stored hash serves as the salt, so the right password yields the same hash again. A
// character without a password matches nothing.
int check_password(string typed) { return password && crypt(typed, password) == password; }

// ------------------------------------------------------------ saving

// Players are written to their save file: the saved variables above, with
// what they carry and where they stand.
int save_me() {
  object *things = all_inventory(this_object());

  // Starting from an empty list keeps repeated saves from adding the same items again.
  carried = ({ });
  for (int i = 0; i < sizeof(things); i++) carried += ({ base_name(things[i]) });
  // The void is only a waiting place, so a save made there, or outside any room, keeps the last
  // real room.
  if (environment() && base_name(environment()) != VOID_ROOM) location = base_name(environment());
  return save_object(PLAYER_SAVE_DIR + name);
}

// Reads the named character; 0 when there is none.
int restore(string who) { return restore_object(PLAYER_SAVE_DIR + who); }

// ------------------------------------------------------------ moving

void look_around() {
  if (environment()) write(environment()->look_text(this_object()));
}

void move_player(mixed destination, string direction) {
  // The first message must come before the move and the second after it, so that the old room
  // hears the leaving and the new one the arrival.
  if (environment()) say(query_cap_name() + " leaves " + direction + ".\n");
  move_object(destination);
  say(query_cap_name() + " arrives.\n");
  look_around();
}

// Players step out of a room that goes away, to the green if need be.
void move_or_destruct(object destination) {
  move_object(destination ? destination : load_object(START_ROOM));
}

// ------------------------------------------------------------ commands

// The objects a parse_command %i match stands for: a count takes that
// many, an ordinal ("second") the one it names, "all" and plurals every one.
object *chosen(mixed *match) {
  // match holds a number followed by the matched objects. Entries that are no longer objects, and
  // the player, go first, so counts and ordinals below apply to what remains.
  object *obs = filter(match[1..], (: objectp($1) && $1 != this_object() :));
  int n = match[0];

  // Ordinals are negative: "second" is -2 and picks obs[1]. An ordinal beyond the end gives an
  // empty array, which callers report as no match.
  if (n < 0) return -n <= sizeof(obs) ? ({ obs[-n - 1] }) : ({ });
  // 0 stands for all. A count larger than the supply also takes everything, while 2 out of 5 gives
  // obs[0..1].
  if (n == 0 || n >= sizeof(obs)) return obs;
  return obs[0..n - 1];
}

// Direct contents only, not what lies inside containers. The room's inventory includes the player,
// whom chosen removes again.
object *here_and_carried() {
  return all_inventory(this_object()) + (environment() ? all_inventory(environment()) : ({ }));
}

int cmd_look(string arg) {
  mixed *match;
  object *things;

  if (!arg) {
    look_around();
    return 1;
  }
  // The order matters: chosen may only read match once parse_command has succeeded and filled it.
  if (!parse_command(arg, here_and_carried(), "[at] %i", match) ||
      !sizeof(things = chosen(match))) {
    // Strips the "at " for the message, so "at lamp" is reported as "lamp". Without that prefix
    // the pattern fails and arg stays as typed.
    sscanf(arg, "at %s", arg);
    // The text is shown only if no other action accepts the line; returning 0 lets the driver go
    // on looking.
    notify_fail("You see no " + arg + " here.\n");
    return 0;
  }
  foreach (object thing in things) write(thing->query_long());
  return 1;
}

int cmd_exits(string arg) {
  if (environment()) write(environment()->exits_text());
  return 1;
}

int cmd_go(string arg) {
  string destination;

  if (!arg) {
    notify_fail("Go where?\n");
    return 0;
  }
  // Having no room and having no such exit both end as 0 and share the refusal below.
  destination = environment() ? environment()->query_exit(arg) : 0;
  if (!destination) {
    notify_fail("You can't go " + arg + " from here.\n");
    return 0;
  }
  move_player(destination, arg);
  return 1;
}

// get <things>, get all, get second apple, get all from <container>.
int cmd_get(string arg) {
  mixed *match, *from;
  object *things;

  if (!arg) {
    notify_fail("Get what?\n");
    return 0;
  }
  // The "from" form is tried first and gets the room itself rather than its inventory list,
  // because the things wanted lie inside another object.
  if (environment() && parse_command(arg, environment(), "%i 'from' %i", match, from)) {
    object *containers = chosen(from);

    if (!sizeof(containers)) {
      notify_fail("There is no such thing here.\n");
      return 0;
    }
    // Only the first container counts. The leading number is kept and the objects are narrowed to
    // its contents before chosen runs: with ({ -2, a, b, c }) and only b and c in the bucket,
    // "second" means c.
    match = ({ match[0] }) + filter(match[1..], (: environment($1) == $2 :), containers[0]);
  } else if (!environment() || !parse_command(arg, all_inventory(environment()), "%i", match)) {
    notify_fail("There is no " + arg + " here.\n");
    return 0;
  }
  things = chosen(match);
  // "all" means the things here, not the people.
  if (match[0] == 0) things = filter(things, (: !living($1) :));
  if (!sizeof(things)) {
    notify_fail("There is no " + arg + " here.\n");
    return 0;
  }
  foreach (object thing in things) {
    // People can still get here by name or count, so they are refused here. An object without
    // query_gettable answers 0 and stays put too. A refusal skips that one thing and the loop goes
    // on.
    if (living(thing) || !thing->query_gettable()) {
      write("You can't take " + thing->query_short() + ".\n");
      continue;
    }
    thing->move(this_object());
    write("You take " + thing->query_short() + ".\n");
    say(query_cap_name() + " takes " + thing->query_short() + ".\n");
  }
  return 1;
}

int cmd_drop(string arg) {
  mixed *match;
  object *things;

  if (!arg) {
    notify_fail("Drop what?\n");
    return 0;
  }
  // Only the player's own inventory is offered to the parser, so things lying in the room cannot
  // match.
  if (!parse_command(arg, all_inventory(this_object()), "%i", match) ||
      !sizeof(things = chosen(match))) {
    notify_fail("You are not carrying any " + arg + ".\n");
    return 0;
  }
  foreach (object thing in things) {
    thing->move(environment());
    write("You drop " + thing->query_short() + ".\n");
    say(query_cap_name() + " drops " + thing->query_short() + ".\n");
  }
  return 1;
}

// give <things> to <someone here>.
int cmd_give(string arg) {
  mixed *match;
  mixed who;
  object *things;

  if (!arg || !parse_command(arg, here_and_carried(), "%i 'to' %l", match, who)) {
    string what, whom;

    // This second parse serves the message alone: "rope to bob" gives "You have no rope to give to
    // Bob."
    if (arg && sscanf(arg, "%s to %s", what, whom) == 2)
      notify_fail("You have no " + what + " to give to " + capitalize(whom) + ".\n");
    else
      notify_fail("Give what to whom?\n");
    return 0;
  }
  // The person may arrive as an array in the same number-then-objects form as match; the first one
  // chosen is used, or 0 if none is left.
  if (pointerp(who)) who = sizeof(chosen(who)) ? chosen(who)[0] : 0;
  if (!objectp(who) || environment(who) != environment() || who == this_object()) {
    notify_fail("There is nobody like that here.\n");
    return 0;
  }
  // The parser was also offered the room's things, so whatever the player does not hold is dropped
  // here.
  things = filter(chosen(match), (: environment($1) == this_object() :));
  if (!sizeof(things)) {
    notify_fail("You are not carrying that.\n");
    return 0;
  }
  foreach (object thing in things) {
    thing->move(who);
    write("You give " + thing->query_short() + " to " + who->query_cap_name() + ".\n");
    tell_object(who, query_cap_name() + " gives you " + thing->query_short() + ".\n");
  }
  return 1;
}

int cmd_inventory(string arg) {
  object *things = all_inventory(this_object());

  if (!sizeof(things)) {
    write("You are empty-handed.\n");
    return 1;
  }
  write("You are carrying:\n");
  for (int i = 0; i < sizeof(things); i++) write("  " + things[i]->query_short() + "\n");
  return 1;
}

int cmd_say(string arg) {
  if (!arg || arg == "") {
    notify_fail("Say what?\n");
    return 0;
  }
  write("You say: " + arg + "\n");
  say(query_cap_name() + " says: " + arg + "\n");
  return 1;
}

int cmd_emote(string arg) {
  if (!arg) {
    notify_fail("Emote what?\n");
    return 0;
  }
  write("You emote: " + query_cap_name() + " " + arg + "\n");
  say(query_cap_name() + " " + arg + "\n");
  return 1;
}

int cmd_tell(string arg) {
  string who, text;
  object target;

  // The first word is the name and the rest the message: "bob hi there" splits into "bob" and "hi
  // there".
  if (!arg || sscanf(arg, "%s %s", who, text) != 2) {
    notify_fail("Tell whom what?\n");
    return 0;
  }
  // Living names are stored in small letters by the login, so the typed name is lowered to match.
  target = find_player(lower_case(who));
  if (!target) {
    notify_fail("Nobody called " + capitalize(who) + " is awake in Lanternfold.\n");
    return 0;
  }
  tell_object(target, query_cap_name() + " tells you: " + text + "\n");
  write("You tell " + target->query_cap_name() + ": " + text + "\n");
  return 1;
}

int cmd_shout(string arg) {
  if (!arg) {
    notify_fail("Shout what?\n");
    return 0;
  }
  shout(query_cap_name() + " shouts: " + arg + "\n");
  write("You shout: " + arg + "\n");
  return 1;
}

int cmd_who(string arg) {
  object *people = users();

  write("Awake in Lanternfold:\n");
  // Connections still at the login belong to an object without query_name, which answers 0, so
  // they are not listed.
  for (int i = 0; i < sizeof(people); i++)
    if (people[i]->query_name()) write("  " + people[i]->query_short() + "\n");
  return 1;
}

int cmd_help(string arg) {
  write("Commands:\n"
        "  look, look at <thing>   look around, or at something\n"
        "  <direction>, go <dir>   walk; exits lists the ways out\n"
        "  get <thing>, drop <thing>, inventory (or i), give <thing> to <someone>\n"
        "    (get all, get second apple, get rope from bucket, drop all)\n"
        "  say <text> (or '<text>), emote <action>, tell <player> <text>, shout <text>\n"
        "  who, save, quit, help\n");
  if (admin)
    write("Builder commands:\n"
          "  clone <file>    make a copy of an object (it goes to you or the room)\n"
          "  dest <thing>    destroy something here\n"
          "  update <file>   load a file again after changing it\n"
          "  eval <expr>     evaluate one LPC expression and show the result\n"
          "  ed <file>       edit a file with the line editor (h for its help)\n");
  return 1;
}

int cmd_save(string arg) {
  write(save_me() ? "Saved.\n" : "Your character could not be saved.\n");
  return 1;
}

int cmd_quit(string arg) {
  object *things = all_inventory(this_object());

  // Saving must precede the loop below, since save_me lists the items from the inventory that the
  // loop destroys.
  save_me();
  write("Goodbye, " + query_cap_name() + ".  Your things will wait for you.\n");
  say(query_cap_name() + " leaves Lanternfold.\n");
  // Items are destroyed before the body; otherwise their move_or_destruct could leave them in the
  // room while saved copies return at the next login.
  for (int i = 0; i < sizeof(things); i++) destruct(things[i]);
  destruct(this_object());
  return 1;
}

// ------------------------------------------------------------ builder commands

string full_path(string file) {
  if (file[0] != '/') file = "/" + file;
  // <2 counts from the end, so "std/item.c" becomes "/std/item.c" and then "/std/item", the form
  // in which the driver names objects.
  if (file[<2..] == ".c") file = file[0..<3];
  return file;
}

int cmd_clone(string arg) {
  object thing;
  mixed err;

  if (!arg) {
    notify_fail("Clone what?\n");
    return 0;
  }
  // catch gives 0 or the error text. thing is tested as well, because a clone can fail without
  // raising an error.
  err = catch(thing = clone_object(full_path(arg)));
  if (err || !thing) {
    write("Could not clone " + full_path(arg) + ": " + (err ? err : "no such file\n"));
    return 1;
  }
  // Things that cannot be picked up, including objects without query_gettable, are put in the
  // room.
  if (thing->query_gettable())
    thing->move(this_object());
  else
    thing->move(environment());
  write("You make " + file_name(thing) + ".\n");
  say(query_cap_name() + " waves a hand and " + (thing->query_short() || "something") +
      " appears.\n");
  return 1;
}

int cmd_dest(string arg) {
  object thing;

  if (!arg) {
    notify_fail("Destroy what?\n");
    return 0;
  }
  // What the builder carries is searched before the room, so a carried thing wins over one of the
  // same name lying there.
  thing = present(arg, this_object());
  if (!thing && environment()) thing = present(arg, environment());
  if (!thing) {
    notify_fail("There is no " + arg + " here.\n");
    return 0;
  }
  if (interactive(thing)) {
    write("You cannot destroy a player.\n");
    return 1;
  }
  // Both messages ask the object for its names, so they must come before the destruct.
  say(capitalize(thing->query_short() || "something") + " vanishes.\n");
  write("You destroy " + file_name(thing) + ".\n");
  destruct(thing);
  return 1;
}

// The players in a room wait in the void while it is loaded again.
int cmd_update(string arg) {
  string file;
  object old, *people = ({ }), *inside;
  mixed err;

  if (!arg) {
    if (!environment()) return 0;
    arg = base_name(environment());
  }
  file = full_path(arg);
  // find_object does not load anything: a file not in memory gives 0 and is simply loaded below.
  // Existing clones keep their old program.
  old = find_object(file);
  if (old) {
    // Only connected players are moved by hand and remembered; other contents are left to their
    // own move_or_destruct.
    inside = all_inventory(old);
    for (int i = 0; i < sizeof(inside); i++)
      if (interactive(inside[i])) {
        inside[i]->move_player(VOID_ROOM, "into the void");
        people += ({ inside[i] });
      }
    destruct(old);
  }
  // The error is caught so that the players waiting in the void are still brought back.
  err = catch(load_object(file));
  if (err) write("Error loading " + file + ": " + err);
  else write("Updated " + file + ".\n");
  // Someone destroyed meanwhile reads as 0 and is skipped. After a failed load the rest go to the
  // start room instead.
  for (int i = 0; i < sizeof(people); i++)
    if (people[i]) people[i]->move_player(err ? START_ROOM : file, "back");
  return 1;
}

// The expression becomes the body of a small scratch object, which is
// loaded, asked for its value, and removed again.
// The driver's line editor; a name without a leading / starts at the root.
// The master decides which files may be read and written.
int cmd_ed(string arg) {
  if (arg && arg[0] != '/') arg = "/" + arg;
  enable_wizard();
  ed(arg);
  return 1;
}

int cmd_eval(string arg) {
  // The name keeps admins from overwriting each other's scratch file. The "eval_" part is also
  // what the master's log_error looks for when it shows compile errors to the admin, so change
  // both together.
  string file = EVAL_DIR + "eval_" + name;
  object scratch;
  mixed result, err;

  if (!arg) {
    notify_fail("Eval what?\n");
    return 0;
  }
  // A leftover object would make load_object return the old expression's program.
  if (scratch = find_object(file)) destruct(scratch);
  // write_file appends by default, so an old file has to go first.
  rm(file + ".c");
  write_file(file + ".c", "mixed eval() { return " + arg + "; }\n");
  // One catch covers both compiling and running the expression.
  err = catch(result = load_object(file)->eval());
  if (err)
    write("Error: " + err);
  else
    write(sprintf("Result: %O\n", result));
  // Looked up again because a failed compile leaves no object to destroy.
  if (scratch = find_object(file)) destruct(scratch);
  rm(file + ".c");
  return 1;
}

// ------------------------------------------------------------ entering

void add_commands() {
  add_action("cmd_look", ({ "look", "l" }));
  add_action("cmd_exits", "exits");
  add_action("cmd_go", "go");
  add_action("cmd_get", ({ "get", "take" }));
  add_action("cmd_drop", "drop");
  add_action("cmd_give", "give");
  add_action("cmd_inventory", ({ "inventory", "i" }));
  add_action("cmd_say", "say");
  // Flag 2 lets the verb match without a following space, so "'hello" reaches cmd_say with
  // "hello".
  add_action("cmd_say", "'", 2);
  add_action("cmd_emote", "emote");
  add_action("cmd_emote", ":", 2);
  add_action("cmd_tell", "tell");
  add_action("cmd_shout", "shout");
  add_action("cmd_who", "who");
  add_action("cmd_help", "help");
  add_action("cmd_save", "save");
  add_action("cmd_quit", "quit");
  // admin must be settled by now; the login calls set_name before enter_world.
  if (!admin) return;
  add_action("cmd_clone", "clone");
  add_action("cmd_dest", "dest");
  add_action("cmd_update", "update");
  add_action("cmd_eval", "eval");
  add_action("cmd_ed", "ed");
}

// The login object has just handed its connection over.
void enter_world(int is_new) {
  object room;

  // Must come before add_commands, as add_action attaches commands only to an object that has
  // commands enabled.
  enable_commands();
  // From here on find_living finds this body, which is how a second login takes it over instead of
  // entering another copy.
  set_living_name(name);
  add_commands();
  for (int i = 0; i < sizeof(carried); i++) {
    object thing;

    // An item whose file is gone or broken is skipped, so it cannot keep the player out.
    if (!catch(thing = clone_object(carried[i])) && thing) thing->move(this_object());
  }
  // Tested left to right: no saved room, an error while loading it, or no object returned each
  // lead to the start room.
  if (!location || catch(room = load_object(location)) || !room) room = load_object(START_ROOM);
  write(is_new ? "Welcome to Lanternfold, " + query_cap_name() + ".  Type help for commands.\n"
               : "Welcome back, " + query_cap_name() + ".\n");
  move_object(room);
  say(query_cap_name() + " arrives.\n");
  look_around();
  // The driver prompts the object that took the line, which was the login.
  write("> ");
}

// Back at the keyboard: a reconnection, or a takeover from a second login.
void reconnected() {
  // Cleared before anything is shown, so the name no longer carries "(asleep)". The body stayed in
  // the world, so its commands are not added again.
  sleeping = 0;
  write("You are back in your body.\n");
  say(query_cap_name() + " wakes up.\n");
  look_around();
  write("> ");
}

void net_dead() {
  // The body is not destroyed: it stays in its room under its living name, where the login's enter
  // finds it and calls reconnected.
  sleeping = 1;
  save_me();
  say(query_cap_name() + " falls asleep.\n");
}
