// The cellar under the bakery.
inherit "/std/room";

void reset() { keep_item("/world/items/key", "key"); }

void create() {
  set_short("The bakery cellar");
  set_long("A low cellar that smells of apples and damp earth.  Sacks of flour\n"
           "are stacked against the walls.  A ladder leads up.\n");
  // add_exit() records one direction only; the way back is the bakery's own "down" exit.
  add_exit("up", "/world/bakery");
  reset();
}
