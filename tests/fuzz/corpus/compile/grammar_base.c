// Inherited by inherit.c: a variable, an initialiser, functions to override
// and to call through ::.
int counter = 3;
string base_name;

int query_counter() { return counter; }
void set_name(string s) { base_name = s; }
string describe() { return "base"; }
