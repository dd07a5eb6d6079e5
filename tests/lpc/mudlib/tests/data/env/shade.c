// A shadow: it answers query_name itself and passes on what it does not
// define.
string name = "shade";

void set_name(string n) { name = n; }
string query_name() { return name; }
object cast_over(object victim) { return shadow(victim, 1); }
int lift() { return remove_shadow(this_object()); }
// Inside the shadow, a call to the victim reaches the victim itself.
string victims_name() { return query_shadowing(this_object())->query_name(); }
void do_move(mixed dest) { move_object(dest); }
