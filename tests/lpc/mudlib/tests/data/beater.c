// A heart beat that records, at each beat, the pass it beat in (as the
// clock object counts them).  What it does besides is set by the test: turn
// its own heart beat off after some beats, or turn off the heart beats of
// other beaters at a given pass.
object clock;
int *beats = ({ });
int stop_after;
object *victims = ({ });
int victims_at;
int slow_at, slow_usec;
mixed player = "no beat yet";

void start(object c, int interval) {
  clock = c;
  set_heart_beat(interval);
}
void set_stop_after(int n) { stop_after = n; }
void set_victims(object *obs, int pass) {
  victims = obs;
  victims_at = pass;
}
// At that pass the heart beat takes that long (the clock keeps it busy).
void set_slow(int pass, int usec) {
  slow_at = pass;
  slow_usec = usec;
}
void stop() { set_heart_beat(0); }
void make_living() { enable_commands(); }
mixed query_player() { return player; }
void later_call() { call_out("stop", 100); }

int *query_beats() { return beats; }

void heart_beat() {
  int pass = clock->query_passes();

  beats += ({ pass });
  player = this_player();
  if (stop_after && sizeof(beats) >= stop_after) set_heart_beat(0);
  if (pass == victims_at)
    foreach (object ob in victims) ob->stop();
  if (pass == slow_at) clock->busy_for(slow_usec);
}
