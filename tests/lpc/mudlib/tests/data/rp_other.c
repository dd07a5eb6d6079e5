// A second inherited program, whose variables come first in a room.
string other_var;

void set_other(string s) { other_var = s; }
string query_other() { return other_var; }
string which() { return "other"; }
