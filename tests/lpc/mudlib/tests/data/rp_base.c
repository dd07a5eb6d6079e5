// The program a replacing room switches to: a counter and its name.
int base_var;

void set_base(int x) { base_var = x; }
int query_base() { return base_var; }
string which() { return "base"; }
// A local call: the inheriting room's which() while the room's program
// runs, this program's own once it replaced the room's.
string local_which() { return which() + ":" + base_var; }
