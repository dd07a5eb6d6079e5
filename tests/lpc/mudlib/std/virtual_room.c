// What the master's compile_object makes virtual objects from.
string label;
int creates;

void create() { creates++; }
void set_label(string s) { label = s; }
string query_label() { return label; }
int query_creates() { return creates; }
