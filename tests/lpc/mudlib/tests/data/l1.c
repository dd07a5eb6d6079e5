// Bottom of a three-level inheritance chain.
int v1;

void create() { v1 = 1; }
string chain() { return "l1"; }
int get1() { return v1; }
void set1(int x) { v1 = x; }
int level() { return 1; }
