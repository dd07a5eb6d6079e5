/* Checks that callbacks may raise errors, start further callbacks and be used again afterwards.
   calls is shared by cmp and bad_cmp, so a function that needs a known starting point sets it
   first. Callbacks are given both by name and as pointers. */
int calls;
int cmp(mixed a, mixed b) { calls++; return a < b ? -1 : a > b; }
/* Raises an error once the shared count passes 5; starting from 0, five comparisons succeed and
   the sixth fails. */
int bad_cmp(mixed a, mixed b) { calls++; if (calls > 5) error("cmp " + calls); return a - b; }
int odd(int x) { return x & 1; }
int boom(int x) { if (x == 3) error("boom at " + x); return x * 2; }
/* The inner sort always yields three elements, so the -3 cancels its size and the outer order is
   that of cmp. */
mixed resort(mixed a, mixed b) { return sizeof(sort_array(({ 3, 1, 2 }), "cmp")) + cmp(a, b) - 3; }
mixed sorts(int n) {
  mixed *a = ({ 5, 3, 9, 1, 7, 2, 8, 6, 4, 0, n });
  /* calls stands last so that it includes the comparisons made by the sorts before it. */
  return ({ sort_array(a, "cmp"), sort_array(a, (: cmp :)), sort_array(a, (: $2 - $1 :)), sort_array(a, (: cmp($2, $1) :)), sort_array(a, -1), calls });
}
mixed sort_errors(int n) {
  mixed *a = ({ 5, 3, 9, 1, 7, 2, 8, 6, 4, 0 });
  /* The count isn't reset between the sorts below: once the first has failed, the second fails at
     its first comparison. */
  calls = n;
  return ({ catch(sort_array(a, "bad_cmp")), catch(sort_array(a, (: bad_cmp :))), catch(sort_array(a, (: $1 / ($2 - $2) :))), catch(sort_array(a, (: error("x") :))), calls });
}
mixed nested_sorts(int n) { return sort_array(({ 4, 2, 6, 1 }), "resort"); }
mixed filters(int n) {
  mixed *a = ({ 1, 2, 3, 4, 5, 6 });
  function p = (: odd :), q = (: $1 > $(n) :);
  return ({ filter(a, p), filter(a, q), map(a, p), map(a, q), filter(a, "odd"), map(a, (: boom :), 1), catch(map(a, (: boom :))), catch(filter(a, (: boom :))), map(a, (: $1 + $2 :), n), filter(([ 1 : 2, 3 : 4 ]), (: $2 > 2 :)), map(([ 1 : 2 ]), (: $1 + $2 :)) });
}
mixed twice_same_ptr(int n) {
  function p = (: boom :);
  /* One pointer serves all four maps, so it has to work again after a failure. The first and third
     stop at 3; the others give 2, 4 and 10. */
  mixed *r = ({ catch(map(({ 1, 2, 3, 4 }), p)), map(({ 1, 2 }), p), catch(map(({ 3 }), p)), map(({ 5 }), p) });
  return r;
}
/* The closure starts another map for elements that are arrays: the pair becomes 2, the empty array
   0, and 3 stays as it is. */
mixed reentry(int n) { return catch(map(({ ({ 1, 2 }), ({}), 3 }), (: intp($1) ? $1 : sizeof(map($1, (: $1 + 1 :))) :))); }
mixed wrong_args(int n) { return ({ catch(map(({ 1 }), (: cmp :))), catch(sort_array(({ 2, 1 }), (: odd :))), catch(filter(({ 1 }), (: evaluate((: cmp :), $1, $2, $3) :))) }); }
/* 2003 is prime and doesn't divide 7919, so the 2000 values are all different and well scattered
   before the sort. */
mixed burn(int n) { mixed *a = allocate(2000); for (int i = 0; i < 2000; i++) a[i] = (i * 7919) % 2003; return sizeof(sort_array(a, (: cmp :))); }
mixed burn_map(int n) { mixed *a = allocate(3000); return sizeof(map(a, (: $1 + 1 :))); }
/* odd splits the numbers into two groups, and the fold joins "a", the 2 from boom(1), and "b" into
   "a2b". */
mixed unique(int n) { return ({ unique_array(({ 1, 2, 3, 4, 5 }), (: odd :)), catch(unique_array(({ 1, 2, 3 }), (: boom :))), implode(({ "a", "b" }), (: $1 + boom(1) + $2 :)) }); }
