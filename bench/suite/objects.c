// Method calls across many cloned objects (the runner makes them).
int run(object *obs) {
  int r, s = 0;
  object ob;
  for (r = 0; r < 4000; r++)
    foreach (ob in obs) s = (s + ob->add(r)) & 0xfffffff;
  foreach (ob in obs) s += ob->total();
  return s;
}
