// A coil of rope for the players of Lanternfold to carry around.
inherit "/std/item";

void create() {
  set_short("a coil of rope");
  set_long("Twenty feet of tarred rope, neatly coiled.\n");
  set_ids(({ "rope", "coil" }));
  set_adjectives(({ "long" }));
}
