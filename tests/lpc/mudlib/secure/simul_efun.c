// The simul_efun object of the test mudlib.

int sq(int x) { return x * x; }

string greeting(string who) { return "hello " + who; }

// Static: not a simul_efun.
static int hidden_helper() { return 1; }

// Stands in for the efun of the same name.
string capitalize(string s) { return "C:" + s; }

object simul_caller() { return previous_object(); }
