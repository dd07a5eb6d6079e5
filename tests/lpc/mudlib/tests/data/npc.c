// A creature for the living-name tests.
int hider;

// With live 0 the living name is still set, but enable_commands() is not called.
void setup(string name, int live) {
  if (live) enable_commands();
  set_living_name(name);
}
void rename(string name) { set_living_name(name); }
void become_hider() { hider = 1; }
// Answers 0 until become_hider() is called; nothing here sets it back.
int query_hider() { return hider; }
void hide(int on) { set_hide(on); }
void stop_living() { disable_commands(); }
