// Only inherited code and a create(): replaceable.
inherit "/tests/data/inspect_base";

void create() { }
