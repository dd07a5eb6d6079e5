// Loaded by the master in the uid tests: a root-created file.
int ping() { return 1; }
