/* Holds one initialised global and a function that returns it. */
int level = 2;

int query_level() { return level; }
