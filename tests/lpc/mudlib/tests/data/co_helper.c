// Call-outs seen from another object: removing and finding by handle and by
// name, its own call-outs, and a call-out of an object that is destructed
// before it comes due.
object tester;

int remove_handle(int h) { return remove_call_out(h); }
int find_handle(int h) { return find_call_out(h); }
int remove_name(string name) { return remove_call_out(name); }
int find_name(string name) { return find_call_out(name); }

void ran() {
  if (tester) tester->helper_ran();
}

void own_call_outs() {
  call_out("ran", 3);
  call_out((: ran :), 4);
}
int remove_all() { return remove_call_out(); }

// tester is told when a call-out of this object runs.
void schedule_ran(object t) {
  tester = t;
  call_out("ran", 1);
}

// What this_player() is in a call-out of this object.
mixed seen = "not run";
void remember_player() { seen = this_player(); }
void schedule_remember() { call_out("remember_player", 1); }
mixed query_seen() { return seen; }
void make_living() { enable_commands(); }

int call_out_after_destruct() {
  destruct(this_object());
  return call_out("ran", 1);
}
