// A shadow that would mask a nomask function of its victim.
int sealed() { return 0; }
object cast_over(object victim) { return shadow(victim, 1); }
