// The master object of the demo world.  The driver asks it every policy
// question: who created a file, whether an object may load, hide or change
// its effective id, where compile errors go, what to preload.

#include <globals.h>

string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }

// LPC sockets are for the objects of /secure alone (the web listener).
int valid_socket(object caller, string op, mixed *info) {
  return caller && strsrch(file_name(caller), "/secure/") == 0;
}

// Words every object answers to in commands that name objects.
string *parse_command_id_list() { return ({ "thing" }); }
string *parse_command_plural_id_list() { return ({ "things" }); }
string *parse_command_adjectiv_id_list() { return ({ "the", "a", "an" }); }
string *parse_command_prepos_list() { return ({ "to", "in", "on", "from", "under" }); }
string parse_command_all_word() { return "all"; }

// Called with each -f flag given on the driver's command line.
void flag(string arg) {
  if (arg == "shutdown") shutdown(0);
  debug_message("master: unknown flag " + arg);
}

// Names the objects to load before users may connect.
string *epilog(int load_empty) { return ({ "/std/room", "/world/green", "/secure/www" }); }

void preload(string file) {
  mixed err = catch(load_object(file));

  if (err) debug_message("master: could not preload " + file + ": " + err);
}

// /secure files belong to Root, /std and /world to the backbone, /u/<name>
// to <name>; an admin's scratch files belong to the admins.
string creator_file(string path) {
  string *parts = explode(path, "/") - ({ "" });

  if (!sizeof(parts)) return "Unknown";
  if (parts[0] == "secure") return "Root";
  if (parts[0] == "std" || parts[0] == "world") return "Backbone";
  if (parts[0] == "tmp") return "Admin";
  if (parts[0] == "u" && sizeof(parts) > 2) return parts[1];
  return "Unknown";
}

int valid_object(object ob) { return 1; }

// Only objects running as Root may take another effective id.
int valid_seteuid(object ob, string id) { return getuid(ob) == "Root" || id == getuid(ob); }

int valid_hide(object ob) { return ob && getuid(ob) == "Root"; }

// Player bodies may not be shadowed; nor may the login objects.
int valid_shadow(object ob) {
  string name = base_name(ob);

  return name != PLAYER_OB && name != LOGIN_OB;
}

// Only the player bodies write the player files, and only admins the
// scratch files of eval; Root writes anywhere.  Every other file may be
// read.
int valid_write(string path, mixed caller, string operation) {
  if (objectp(caller) && getuid(caller) == "Root") return 1;
  if (!sizeof(path) || path[0] != '/') path = "/" + path;
  if (sscanf(path, PLAYER_SAVE_DIR "%*s") == 1)
    return objectp(caller) && base_name(caller) == PLAYER_OB;
  if (sscanf(path, EVAL_DIR "%*s") == 1)
    return objectp(caller) && caller->query_admin();
  if (sscanf(path, "/log/%*s") == 1) return 1;
  return 0;
}

int valid_read(string path, mixed caller, string operation) { return 1; }

// Each new connection first belongs to a fresh login object.
object connect(int port) { return clone_object(LOGIN_OB); }

// No virtual objects in this world.
mixed compile_object(string path) { return 0; }

// Compile errors go to the debug log; those of an admin's eval also to the
// admin.
void log_error(string file, string message) {
  debug_message("compile error: " + message);
  if (this_player() && strsrch(file, "tmp/eval_") >= 0) tell_object(this_player(), message);
}

void error_handler(mapping err, int caught) {
  if (!caught) debug_message("error: " + err["error"]);
}

void crash(string message, object command_giver, object current_object) {
  debug_message("master: the driver crashed: " + message);
}
