// A brass lantern for the players of Lanternfold to carry around.
inherit "/std/item";

void create() {
  set_short("a brass lantern");
  set_long("A heavy brass lantern with a glass chimney.\n");
  set_ids(({ "lantern" }));
  set_adjectives(({ "brass" }));
}
