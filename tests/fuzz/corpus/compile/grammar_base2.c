// A second inherited program.
int query_counter() { return 7; }
