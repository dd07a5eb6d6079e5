/* Supplies a fixed value of 10 for inheriting programs to build on. */
int value() { return 10; }
