/* Holds a count that starts at 10 and that heal() changes by n, without limits. */
int hp = 10;

int query_hp() { return hp; }
void heal(int n) { hp += n; }
