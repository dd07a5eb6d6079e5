// Its heart beat fails at once.
void go() { set_heart_beat(1); }
void heart_beat() { error("heart beat failure\n"); }
