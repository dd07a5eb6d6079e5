// The lane from the green down to the river.
inherit "/std/room";

void create() {
  set_short("Mill lane");
  set_long("A muddy lane between hedges, rutted by cart wheels.  You can hear\n"
           "the river to the south.\n");
  add_exit("north", "/world/green");
  add_exit("south", "/world/jetty");
  set_outdoors(1);
}
