// The old well north of the green.
inherit "/std/room";

// A bucket that a player drops here counts too, so reset() adds none while it lies here.
void reset() { keep_item("/world/items/bucket", "bucket"); }

void create() {
  set_short("The old well");
  set_long("A round well of grey stones, its wooden roof green with moss.  A\n"
           "frayed rope hangs from the winch.  Someone has scratched a lantern\n"
           "into the rim.\n");
  add_exit("south", "/world/green");
  set_outdoors(1);
  reset();
}
