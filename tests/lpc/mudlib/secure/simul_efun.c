// The simul_efun object of the test mudlib.

// As the master: no copy starts while the marker object is loaded.
static void create() {
  if (find_object("/tests/data/no_vital_copy")) error("no new simul_efun object now\n");
}

int sq(int x) { return x * x; }

string greeting(string who) { return "hello " + who; }

// Static: not a simul_efun.
static int hidden_helper() { return 1; }

// Stands in for the efun of the same name.
string capitalize(string s) { return "C:" + s; }

object simul_caller() { return previous_object(); }
