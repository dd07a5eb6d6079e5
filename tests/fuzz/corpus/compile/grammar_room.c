// Idioms of an everyday room object: mappings of exits, actions, messages
// to the players present, call-outs and function pointers over arrays.
#pragma strict_types
#pragma warnings

#define EXIT_NORTH "/d/town/square"

// Keys are full direction names; do_go turns the short forms into these before it looks up a
// destination.
mapping exits = ([ ]);
string *items = ({ });
static int reset_count;

void setup() { }

// Exits and items are filled in before setup runs, so code placed in setup can already read or
// change them.
void create() {
    exits += ([ "north" : EXIT_NORTH, "south" : "/d/town/gate" ]);
    items += ({ "fountain" });
    setup();
}

void reset() {
    reset_count++;
    // The count has just been raised, so the fourth reset is the first that can schedule tidy, and
    // only if the room holds nothing at that moment.
    if (reset_count > 3 && !sizeof(all_inventory(this_object())))
        call_out("tidy", 2, reset_count);
}

void tidy(int n) {
    foreach (object ob in all_inventory(this_object()))
        if (!living(ob)) destruct(ob);
}

int do_look(string arg) {
    string what;
    if (!arg) {
        write("A small square. Exits: " + implode(keys(exits), ", ") + ".\n");
        return 1;
    }
    // "at fountain" leaves "fountain" in what; an argument that doesn't fit the pattern is taken
    // whole.
    if (sscanf(arg, "at %s", what) != 1) what = arg;
    if (member_array(what, items) == -1)
        return notify_fail("You see no " + what + " here.\n");
    write(sprintf("The %s looks %s.\n", what, reset_count ? "used" : "new"));
    return 1;
}

int do_go(string dir) {
    string dest;
    switch (dir) {
        case "n":
        case "north":
            dir = "north";
            break;
        case "s":
        case "south":
            dir = "south";
            break;
        default:
            return notify_fail("You can't go that way.\n");
    }
    dest = exits[dir];
    // dir is "north" or "south" by now, so this is reached only when that exit has been taken out
    // of the mapping.
    if (!dest) return 0;
    say(capitalize(this_player()->query_name()) + " leaves " + dir + ".\n");
    this_player()->move_player(dest);
    return 1;
}

void init() {
    add_action("do_look", "look");
    add_action("do_look", "l");
    add_action("do_go", "go");
}

object *people() {
    return filter_array(all_inventory(this_object()), (: living :));
}

string *names() {
    // people has already dropped whatever isn't living, so query_name is called on living objects
    // only.
    return map_array(people(), (: $1->query_name() :));
}

mixed query(string what) {
    return what == "exits" ? exits : what == "items" ? items : 0;
}
