/* Sends values of several types through string, integer and range labels, then walks a mapping and
   a loop with continue and break, adding each outcome to one array. */
string sw(mixed x) {
  switch (x) {
  case 0: return "zero";
  case "a": return "a";
  case "b": case "c": return "bc";
  default: return "other";
  }
}
int isw(int x) { switch (x) { case -3: return 1; case 7: return 2; case 100: return 3; case 1..5: return 4; } return 0; }
mixed run() {
  mixed r = ({});
  mapping m = ([ "x" : 1, "y" : 2, 3 : ({ 4 }) ]);
  int i = 0;
  foreach (mixed v in ({ 0, 3, 9, "a", "c", "zz", 1.5 })) r += ({ sw(v) });
  /* Steps of 3 from -5 land on 1, 4, 7 and 100 but miss -3; all other values give 0. */
  for (i = -5; i < 110; i += 3) r += ({ isw(i) });
  foreach (mixed k, mixed v in m) r += ({ k });
  i = 0;
  /* Adds 2, 4, 8, 10 and 12: 6 is skipped, and 14 reaches the break, which is the only way out. */
  do { i += 2; if (i == 6) continue; if (i > 12) break; r += ({ i }); } while (1);
  return r;
}
int loop_forever() { int n; while (1) n++; return n; }
