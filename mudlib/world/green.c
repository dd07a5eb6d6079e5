// The village green of Lanternfold, where everyone starts.
inherit "/std/room";

void reset() {
  // find_living() looks beyond this room, so a goat that has wandered off is not doubled.
  if (!find_living("bramble")) clone_object("/world/goat")->move(this_object());
}

void create() {
  set_short("The village green");
  set_long("A wide, sloping lawn in the middle of Lanternfold.  Cottages with\n"
           "blue shutters stand around it, and a signpost leans in the grass.\n"
           "The smell of fresh bread drifts in from the east.\n");
  add_exit("north", "/world/well");
  add_exit("east", "/world/bakery");
  add_exit("west", "/world/orchard");
  add_exit("south", "/world/lane");
  // Without this the goat could leave the green but never trot back in.
  set_outdoors(1);
  reset();
}
