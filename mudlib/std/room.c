// The base of every room: a title, a description, exits that players use as
// commands, and the things that are kept lying here.
string short_desc = "An empty room";
string long_desc = "Nothing to see here.\n";
mapping exits = ([ ]);   // direction -> file name of the room it leads to
int outdoors;

void set_short(string text) { short_desc = text; }
void set_long(string text) { long_desc = text; }
void add_exit(string direction, string destination) { exits[direction] = destination; }
void set_outdoors(int on) { outdoors = on; }

string query_short() { return short_desc; }
string query_long() { return long_desc; }
mapping query_exits() { return exits; }
string query_exit(string direction) { return exits[direction]; }
int query_outdoors() { return outdoors; }

// Puts a fresh copy of the item here unless one with that id lies here.
void keep_item(string file, string id) {
  if (!present(id, this_object())) clone_object(file)->move(this_object());
}

// Whoever arrives may walk through the exits by their names.
void init() {
  string *directions = keys(exits);

  for (int i = 0; i < sizeof(directions); i++) add_action("use_exit", directions[i]);
}

int use_exit(string arg) {
  string destination = exits[query_verb()];

  if (!destination) return 0;
  this_player()->move_player(destination, query_verb());
  return 1;
}

string exits_text() {
  string *directions = sort_array(keys(exits), 1);

  if (!sizeof(directions)) return "There are no obvious exits.\n";
  if (sizeof(directions) == 1) return "The only exit is " + directions[0] + ".\n";
  return "Exits: " + implode(directions, ", ") + ".\n";
}

// What a player sees on looking around: everything here but the viewer.
string look_text(object viewer) {
  string text = short_desc + "\n" + long_desc + exits_text();
  object *things = all_inventory(this_object());

  for (int i = 0; i < sizeof(things); i++) {
    string seen;

    if (things[i] == viewer) continue;
    seen = things[i]->query_short();
    if (seen) text += "  " + capitalize(seen) + ".\n";
  }
  return text;
}
