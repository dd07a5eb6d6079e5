// The program a replacing room switches to: a counter and its name.
int base_var;

void set_base(int x) { base_var = x; }
int query_base() { return base_var; }
string which() { return "base"; }
