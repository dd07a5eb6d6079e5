// An object left idle long enough for its program to be swapped out.
mixed *held = ({ });
string text;

void set(mixed *h, string t) { held = h; text = t; }
mixed *query() { return ({ held, text }); }
int fail() {
  int zero;
  return 1 / zero;
}
void beat() { set_heart_beat(1); }
void heart_beat() { }
