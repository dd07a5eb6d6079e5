// Has a heart-beat entry but no heart_beat function.
void go() { set_heart_beat(1); }
