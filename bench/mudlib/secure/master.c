// The master of the benchmark mudlib: every -f<name>:<clones> flag names a
// program of /suite to run once through the driver; the runner object runs
// them in order, writes one result line per program to the debug log and
// shuts the driver down.

string *runs = ({ });

string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }

void flag(string arg) { runs += ({ arg }); }

mixed epilog(int e) { return ({ "/secure/runner" }); }

void preload(string file) {
  object ob = load_object(file);
  ob->go(runs);
  shutdown(0);
}

mixed creator_file(string path) { return "Root"; }
int valid_object(object ob) { return 1; }
int valid_seteuid(object ob, string id) { return 1; }
