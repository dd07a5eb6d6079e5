/* Returns 1 from value() and needs no setup. */
int value() { return 1; }
