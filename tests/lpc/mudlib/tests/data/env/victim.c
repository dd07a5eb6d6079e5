// An object to be shadowed.
int no_shadow;

string query_name() { return "victim"; }
string plain() { return "plain victim"; }
// Being nomask, it may not be redefined by an inheriting program or masked by a shadow.
nomask int sealed() { return 1; }
void set_no_shadow(int on) { no_shadow = on; }
int query_no_shadow() { return no_shadow; }
void do_move(mixed dest) { move_object(dest); }
int open_door(string arg) { return 1; }
// Static, so a call_other from another object does not reach it.
static int hidden_door(string arg) { return 1; }
