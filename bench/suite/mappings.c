// Mapping insert, lookup and delete with int keys and with string keys.
int run(mixed obs) {
  int r, i, n = 20000, s = 0;
  mapping m, ms;
  for (r = 0; r < 10; r++) {
    m = ([ ]);
    for (i = 0; i < n; i++) m[i * 3] = i;
    for (i = 0; i < n * 3; i++) s = (s + m[i]) & 0xffffff;
    for (i = 0; i < n; i += 2) map_delete(m, i * 3);
    s += sizeof(m);
    for (i = 0; i < n * 3; i += 3) s = (s + m[i]) & 0xffffff;
    ms = ([ ]);
    for (i = 0; i < n; i++) ms["k" + i] = i;
    for (i = 0; i < n; i++) s = (s + ms["k" + (i * 7 % n)]) & 0xffffff;
    for (i = 0; i < n; i += 3) map_delete(ms, "k" + i);
    s += sizeof(ms);
  }
  return s;
}
