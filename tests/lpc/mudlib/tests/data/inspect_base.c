// Base program of the inspection tests: variables and functions of every
// visibility, with argument types kept.
#pragma save_types

class pair {
  int a;
}

int base_var;
static string hidden_var;

int base_fn(int a, string b) { return a; }
static void base_static() { }
private int base_private() { return 1; }
class pair *pairs(class pair p) { return ({ p }); }
