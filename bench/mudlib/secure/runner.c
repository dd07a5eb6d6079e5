// Runs benchmark programs of /suite: loads the program, makes its clones
// with clone_object, times run() with time_expression and writes
// "result <name> <checksum> <microseconds>" to the debug log.

void create() { seteuid(getuid()); }

void go(string *runs) {
  foreach (string r in runs) {
    string name;
    int clones, i, sum, usec;
    object prog;
    object *obs;
    if (sscanf(r, "%s:%d", name, clones) != 2) {
      debug_message("bad run " + r);
      continue;
    }
    prog = load_object("/suite/" + name);
    obs = allocate(clones);
    for (i = 0; i < clones; i++) obs[i] = clone_object("/suite/" + name + "_clone");
    usec = time_expression { sum = prog->run(clones ? obs : 0); };
    debug_message(sprintf("result %s %d %d", name, sum, usec));
  }
}
