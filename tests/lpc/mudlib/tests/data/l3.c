/* Tops the chain: creation runs from the bottom up, so each level computes from the variable below
   it. */
inherit "/tests/data/l2";

int v3;

void create() {
  ::create();
  /* With v2 at 12 this gives 123. */
  v3 = v2 * 10 + 3;
}
string chain() { return ::chain() + ",l3"; }
mixed *vars() { return ({ v1, get1(), v2, get2(), v3 }); }
int level() { return ::level() + 1; }
void set_all(int a, int b, int c) {
  set1(a);
  v2 = b;
  v3 = c;
}
