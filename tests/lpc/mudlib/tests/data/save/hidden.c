// Inherited with the static modifier: none of it is saved.
int under_static;

void set_under_static(int v) { under_static = v; }
int query_under_static() { return under_static; }
