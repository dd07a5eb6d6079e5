// Hides itself; the master lets it, since it answers query_hider().
int query_hider() { return 1; }
void hide(int on) { set_hide(on); }
