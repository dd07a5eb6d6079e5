// A backbone file: it takes the effective id of whoever loads it.
int ping() { return 1; }
