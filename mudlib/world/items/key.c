// A rusty key for the players of Lanternfold to carry around.
inherit "/std/item";

void create() {
  set_short("a rusty key");
  set_long("A large iron key, rusty but whole.  Nobody remembers what it opens.\n");
  set_ids(({ "key" }));
  set_adjectives(({ "rusty", "iron" }));
}
