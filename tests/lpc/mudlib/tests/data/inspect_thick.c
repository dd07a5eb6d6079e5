// A function of its own besides create(): not replaceable by default.
inherit "/tests/data/inspect_base";

void create() { }
int foo() { return 1; }
