// A red apple for the players of Lanternfold to carry around.
inherit "/std/item";

void create() {
  set_short("a red apple");
  set_long("A small red apple.  Goats are said to love them.\n");
  set_ids(({ "apple" }));
  set_adjectives(({ "red", "small" }));
}
