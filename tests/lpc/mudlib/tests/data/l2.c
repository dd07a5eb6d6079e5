/* Extends each inherited function by calling its :: version first and building on the result. */
inherit "/tests/data/l1";

int v2;

void create() {
  ::create();
  /* Needs v1 from ::create(): 1 * 10 + 2 = 12. */
  v2 = v1 * 10 + 2;
}
string chain() { return ::chain() + ",l2"; }
int get2() { return v2; }
int level() { return ::level() + 1; }
