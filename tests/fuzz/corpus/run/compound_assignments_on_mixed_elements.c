/* Applies additions, increments, subtractions and copies to elements of every type, each under its
   own catch, so an operator that doesn't suit a type leaves an entry in the result instead of
   ending the loop. */
mixed *ga = ({ 1, "s", 2.5, ({ 1 }), ([ 1 : 2 ]), 0 });
mixed ops() {
  mixed r = ({});
  for (int i = 0; i < 12; i++) {
    r += ({ catch(ga[i % 6] += 1), catch(ga[i % 6]++), catch(ga[i % 6] -= 1), catch(ga[i % 6] = ga[(i + 1) % 6]) });
    /* The copies above overwrite elements with their neighbours, so the original mix of types is
       restored after the seventh round. */
    if (i == 6) ga = ({ 1, "s", 2.5, ({ 1 }), ([ 1 : 2 ]), 0 });
  }
  return ({ r, ga });
}
mixed strs() {
  string s = "abc"; mixed *r = ({});
  /* s gains one "k" per round, so "hit" is added once, at i = 1. */
  for (int i = 0; i < 6; i++) { s = "k" + s; r += ({ "const", s, "const" + i, s[0..i] }); if (s == "kkabc") r += ({ "hit" }); }
  return r;
}
mixed mixed_idx() { mixed x = ({ 1, 2, 3 }); mixed m = ([ "a" : 1 ]); string s = "abc"; return ({ x[1], m["a"], s[1], catch(x["a"]), m[1], catch(x[3]), x[<1], s[<1] }); }
