// A room one level further down: the replacement is two inherits deep.
inherit "/tests/data/rp_room";

int deep_var = 11;

string which() { return "deep"; }
