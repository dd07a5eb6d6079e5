// A world-like macro benchmark: every tick each monster moves, and the
// world counts the monsters in each room and the crowded rooms.
int run(object *obs) {
  int t, i, k, v, crowded, s = 0;
  mapping occ;
  for (i = 0; i < sizeof(obs); i++) obs[i]->setup(i);
  for (t = 0; t < 2000; t++) {
    occ = ([ ]);
    for (i = 0; i < sizeof(obs); i++) occ[obs[i]->tick(t)] += 1;
    crowded = 0;
    foreach (k, v in occ)
      if (v > 2) crowded++;
    s = (s * 7 + sizeof(occ) + crowded) & 0xffffff;
  }
  for (i = 0; i < sizeof(obs); i++) s += obs[i]->query_xp();
  return s;
}
