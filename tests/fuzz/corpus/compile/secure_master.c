// The master object of the demo world.  The driver asks it every policy
// question; this placeholder answers the ones start-up needs and is fleshed
// out once objects can be loaded.

string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }

// Called with each -f flag given on the driver's command line.
void flag(string arg) { }

// Names the objects to load before users may connect.
string *epilog(int load_empty) { return ({ }); }

void preload(string file) { }

void crash(string message, object command_giver, object current_object) { }
