// A blueprint that turns on what an object's own flags record: it becomes
// living and starts its heart beat.  Neither passes to a clone.
void heart_beat() { }
void turn_on() {
  enable_commands();
  set_heart_beat(1);
}
