// A room that inherits two programs and may replace itself by either.
inherit "/tests/data/rp_other";
inherit "/tests/data/rp_base";

int own;

void create() {
  set_other("o");
  set_base(7);
  own = 3;
}

string which() { return "room"; }
int query_own() { return own; }
mixed ask(string file) { return catch(replace_program(file)); }
// The rest of the call after a request still runs this program's code.
mixed *ask_and_go_on(string file) {
  replace_program(file);
  return ({ which(), this_object()->which(), own });
}
object cast_over(object victim) { return shadow(victim, 1); }
