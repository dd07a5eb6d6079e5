// A loaf of bread for the players of Lanternfold to carry around.
inherit "/std/item";

void create() {
  set_short("a loaf of bread");
  set_long("A round loaf, still warm, with a crackling crust.\n");
  set_ids(({ "bread", "loaf" }));
  set_adjectives(({ "fresh" }));
}
