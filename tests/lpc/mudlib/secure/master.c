// The master of the test mudlib.  It answers the driver's questions with
// fixed, simple rules and runs the test objects that the -ftest:<area>
// flags name.  Its state (the compile log, the refusal switch) is queried
// by the tests.

string *areas = ({ });
int epilog_answers_no_array;
mixed *compile_log = ({ });
int refuse_copy;
int compile_object_calls;
mixed *override_requests = ({ });

// A copy made while this marker object is loaded fails in its creation.
void create() {
  if (find_object("/tests/data/no_vital_copy")) error("no new master now\n");
}

string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }

// The parts of a path between slashes, empty parts dropped.
string *path_parts(string path) {
  string *parts = explode(path, "/");
  string *out = ({ });
  for (int i = 0; i < sizeof(parts); i++)
    if (parts[i] != "") out += ({ parts[i] });
  return out;
}

void flag(string arg) {
  string *words = explode(arg, ":");

  if (arg == "shutdown5") shutdown(5);
  if (arg == "fail") error("the flag was refused\n");
  if (arg == "noarray") epilog_answers_no_array = 1;
  if (sizeof(words) == 2 && words[0] == "test") areas += ({ words[1] });
}

// After the preloads the driver runs its loop, until /secure/stopper (which
// outlives a replaced master) stops it.
mixed epilog(int e) {
  string *files = ({ });

  load_object("/secure/stopper");
  debug_message("epilog " + e);
  if (epilog_answers_no_array) return "/tests/load";
  for (int i = 0; i < sizeof(areas); i++) files += ({ "/tests/" + areas[i] });
  return files;
}

void preload(string file) {
  object ob;
  debug_message("preload " + file);
  ob = load_object(file);
  "/secure/stopper"->watch(ob);
  ob->run();
}

mixed creator_file(string path) {
  string *parts = path_parts(path);
  if (!sizeof(parts)) return "Tests";
  if (parts[0] == "secure") return "Root";
  if (parts[0] == "std") return "Backbone";
  if (parts[0] == "u" && sizeof(parts) > 2) return parts[1];
  if (sizeof(parts) > 2 && parts[2] == "nocreator") return 0;
  return "Tests";
}

int valid_object(object ob) {
  string name = file_name(ob);
  if (name == "/tests/data/refused") return 0;
  if (refuse_copy && name == "/secure/master") return 0;
  return 1;
}

int loading_twice;

// Besides rooms, answers the driver must not take: the master itself, the
// simul_efun object, and (for /virtual/twice) a second object after a
// nested load of the same name got the first.
mixed compile_object(string path) {
  string *parts = path_parts(path);
  compile_object_calls++;
  if (path == "/virtual/master") return this_object();
  if (path == "/virtual/simul") return find_object("/secure/simul_efun");
  if (path == "/virtual/twice" && !loading_twice) {
    loading_twice = 1;
    load_object(path);
    loading_twice = 0;
    return clone_object("/std/virtual_room");
  }
  if (sizeof(parts) == 2 && parts[0] == "virtual" && parts[1] != "none") {
    object ob = clone_object("/std/virtual_room");
    ob->set_label(path);
    return ob;
  }
  return 0;
}

int valid_seteuid(object ob, string id) {
  if (getuid(ob) == "Root") return 1;
  return id == getuid(ob);
}

// efun:: past a simul_efun is refused in one test file.
int valid_override(string file, string name, string main_file) {
  override_requests += ({ ({ file, name, main_file }) });
  return main_file != "/tests/data/override_denied.c";
}

int valid_hide(object ob) { return ob && ob->query_hider(); }

// Objects that ask not to be shadowed are not.
int valid_shadow(object ob) { return !ob->query_no_shadow(); }

void log_error(string file, string message) {
  compile_log += ({ ({ file, message }) });
  debug_message("log_error " + message);
}

int caught_errors;
string last_caught;
mapping last_caught_error;

string *uncaught = ({ });

void error_handler(mapping err, int caught) {
  if (!caught) {
    debug_message("error: " + err["error"]);
    uncaught += ({ err["error"] });
    return;
  }
  caught_errors++;
  last_caught = err["error"];
  last_caught_error = err;
}

// For the tests.
string *query_uncaught() { return uncaught; }
mixed *query_override_requests() { return override_requests; }
int query_caught_errors() { return caught_errors; }
string query_last_caught() { return last_caught; }
mapping query_last_caught_error() { return last_caught_error; }
mixed *query_compile_log() { return compile_log; }
void clear_compile_log() { compile_log = ({ }); }
void set_refuse_copy(int on) { refuse_copy = on; }
int query_compile_object_calls() { return compile_object_calls; }
object load_for_test(string file) { return load_object(file); }

// bind() is refused for an object that asks for it; the last request is kept.
mixed *last_bind;
int valid_bind(object binder, object owner, object to) {
  last_bind = ({ binder, owner, to });
  return !to->query_unbindable();
}
mixed *query_last_bind() { return last_bind; }

// File access: /forbidden/... is refused, /redirect<rest> is read and
// written as /data/redirected<rest>, /redirect_out names a path outside
// the mudlib, and the master's own files may not be written.  The last
// question is kept.
mixed *last_file_request;
mixed check_file(string path, object who, string op, int write) {
  last_file_request = ({ path, who, op, write });
  if (path[0..9] == "/forbidden" || (write && path[0..7] == "/secure/")) return 0;
  if (path[0..12] == "/redirect_out") return "/../outside" + path[13..];
  if (path[0..8] == "/redirect") return "/data/redirected" + path[9..];
  return 1;
}
mixed valid_read(string path, object who, string op) { return check_file(path, who, op, 0); }
mixed valid_write(string path, object who, string op) { return check_file(path, who, op, 1); }
int valid_link(string from, string to) { return to != "/data/link_refused"; }
mixed *query_last_file_request() { return last_file_request; }

// parse_command's names common to every object; the parse tests change them.
mixed *parse_lists = ({ ({ }), ({ }), ({ "the" }), ({ "in", "on", "from", "in front of" }), "all" });
void set_parse_lists(mixed *lists) { parse_lists = lists; }
string *parse_command_id_list() { return parse_lists[0]; }
string *parse_command_plural_id_list() { return parse_lists[1]; }
string *parse_command_adjectiv_id_list() { return parse_lists[2]; }
string *parse_command_prepos_list() { return parse_lists[3]; }
string parse_command_all_word() { return parse_lists[4]; }

// generate_source is allowed unless a test switched it off.
int refuse_compile_to_c;
int valid_compile_to_c() { return !refuse_compile_to_c; }
void set_refuse_compile_to_c(int on) { refuse_compile_to_c = on; }
// Programs translated to C are saved as binaries; no other file is.
int valid_save_binary(string file) { return file[0..8] == "/data/ct/"; }
