// Where players wait while the room they stood in is being rebuilt.
inherit "/std/room";

void create() {
  set_short("The void");
  set_long("Grey nothing in every direction.  This will pass.\n");
  add_exit("out", "/world/green");
}
