// Base program of the inspection tests: variables and functions of every
// visibility, with argument types kept.
#pragma save_types

int base_var;
static string hidden_var;

int base_fn(int a, string b) { return a; }
static void base_static() { }
private int base_private() { return 1; }
