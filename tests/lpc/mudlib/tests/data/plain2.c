/* Returns 43, so its result can be told from plain.c's 42. */
int value() { return 43; }
