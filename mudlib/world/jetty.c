// The jetty on the river.
inherit "/std/room";

void reset() { keep_item("/world/items/rope", "rope"); }

void create() {
  set_short("The jetty");
  set_long("Weathered planks stretch out over a slow brown river.  An old mill\n"
           "wheel turns on the far bank.\n");
  add_exit("north", "/world/lane");
  // Lets the goat come down here from the lane, which is outdoors as well.
  set_outdoors(1);
  reset();
}
