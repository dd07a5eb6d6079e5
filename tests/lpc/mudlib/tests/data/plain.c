/* Returns the constant 42 and keeps no state. */
int value() { return 42; }
