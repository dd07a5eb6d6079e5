// Inherited by cc_calls: globals with initialisers and functions reached by
// inherited calls.
int base_count = 10;
string base_name = "base";

int base_add(int x) { return base_count + x; }

string who() { return "base:" + base_name; }

varargs int base_sum(int a, int b, int c) { return a + b * 10 + c * 100; }
