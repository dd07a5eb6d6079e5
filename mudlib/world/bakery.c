// The bakery east of the green.
inherit "/std/room";

// A loaf already lying here counts, so the call from create() and later resets never pile up
// bread.
void reset() { keep_item("/world/items/bread", "bread"); }

void create() {
  set_short("The bakery");
  set_long("Warm air and flour dust.  Loaves cool on a long wooden counter and\n"
           "a trapdoor behind it leads down into the dark.\n");
  add_exit("west", "/world/green");
  add_exit("down", "/world/cellar");
  reset();
}
