// A program with a blueprint and a clone: shared, never swapped.
int x;
