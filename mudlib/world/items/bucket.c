// A wooden bucket for the players of Lanternfold to carry around.
inherit "/std/item";

void create() {
  set_short("a wooden bucket");
  set_long("A sturdy bucket with an iron handle.  It is dry.\n");
  set_ids(({ "bucket", "pail" }));
  set_adjectives(({ "wooden" }));
}
