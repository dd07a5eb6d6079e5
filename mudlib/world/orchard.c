// The apple orchard west of the green.
inherit "/std/room";

// One apple at a time: after the goat eats it or a player takes it, the next reset brings another.
void reset() { keep_item("/world/items/apple", "apple"); }

void create() {
  set_short("The orchard");
  set_long("Crooked apple trees grow in uneven rows.  Windfalls lie in the long\n"
           "grass.  A path climbs north towards the hill.\n");
  add_exit("east", "/world/green");
  add_exit("north", "/world/hill");
  set_outdoors(1);
  reset();
}
