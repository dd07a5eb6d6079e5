// The master object of the demo world.  The driver asks it every policy
// question: who created a file, whether an object may load, hide or change
// its effective id, where compile errors go, what to preload.

#include <globals.h>

string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }

// Called with each -f flag given on the driver's command line.
void flag(string arg) {
  if (arg == "shutdown") shutdown(0);
  debug_message("master: unknown flag " + arg);
}

// Names the objects to load before users may connect.
string *epilog(int load_empty) { return ({ "/std/room" }); }

void preload(string file) {
  mixed err = catch(load_object(file));

  if (err) debug_message("master: could not preload " + file + ": " + err);
}

// /secure files belong to Root, /std to the backbone, /u/<name> to <name>.
string creator_file(string path) {
  string *parts = explode(path, "/") - ({ "" });

  if (!sizeof(parts)) return "Unknown";
  if (parts[0] == "secure") return "Root";
  if (parts[0] == "std") return "Backbone";
  if (parts[0] == "u" && sizeof(parts) > 2) return parts[1];
  return "Unknown";
}

int valid_object(object ob) { return 1; }

// Only objects running as Root may take another effective id.
int valid_seteuid(object ob, string id) { return getuid(ob) == "Root" || id == getuid(ob); }

int valid_hide(object ob) { return ob && getuid(ob) == "Root"; }

// Each new connection first belongs to a fresh login object.
object connect(int port) { return clone_object("/secure/login"); }

// No virtual objects in this world.
mixed compile_object(string path) { return 0; }

void log_error(string file, string message) { debug_message("compile error: " + message); }

void error_handler(mapping err, int caught) {
  if (!caught) debug_message("error: " + err["error"]);
}

void crash(string message, object command_giver, object current_object) {
  debug_message("master: the driver crashed: " + message);
}
