// Lantern Hill, above the orchard.
inherit "/std/room";

// Only this room is searched: once a player carries the lantern off, the next reset clones
// another.
void reset() { keep_item("/world/items/lantern", "lantern"); }

void create() {
  set_short("Lantern Hill");
  set_long("The top of a grassy hill.  An iron post stands here, where the\n"
           "village hangs its great lantern on the longest night.  The whole\n"
           "valley lies below you.\n");
  add_exit("south", "/world/orchard");
  set_outdoors(1);
  reset();
}
