// Inherits the inspection base, overrides one of its functions, declares a
// prototype it never defines and has an initialised variable.
inherit "/tests/data/inspect_base";

mapping child_var = ([ ]);
int *numbers;

int proto_only();
void create() { }
string child_fn(object o) { return ""; }
int base_fn(int a, string b) { return a + 1; }
