// A monster of the world benchmark: wanders a 32 by 32 grid, takes damage,
// heals and respawns.
int pos, hp, xp, seed;

void setup(int i) {
  seed = i * 7919 + 1;
  pos = i % 1024;
  hp = 100;
  xp = 0;
}

int tick(int t) {
  int d;
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  d = (seed >> 4) & 3;
  if (d == 0)
    pos = (pos + 1) & 1023;
  else if (d == 1)
    pos = (pos + 1023) & 1023;
  else if (d == 2)
    pos = (pos + 32) & 1023;
  else
    pos = (pos + 992) & 1023;
  hp -= (seed >> 8) % 10;
  if (hp <= 0) {
    hp = 100;
    xp++;
  } else if (hp < 50) {
    hp += 3;
  }
  return pos;
}

int query_xp() { return xp; }
