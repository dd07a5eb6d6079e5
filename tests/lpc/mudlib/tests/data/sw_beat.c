// An object with a heart beat: never swapped.
void create() { set_heart_beat(1); }
void heart_beat() { }
