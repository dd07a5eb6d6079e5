// A shadow that gives commands on behalf of its victim when someone meets
// the victim.
void init() {
  add_action("open_door", "open");
  add_action("hidden_door", "knock");
}
object cast_over(object victim) { return shadow(victim, 1); }
