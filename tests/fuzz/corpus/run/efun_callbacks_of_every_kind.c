/* Hands named functions, inline expressions and anonymous functions to the sorting, mapping,
   filtering and grouping efuns. n counts the calls of cmp and is never reset, so whatever reads it
   depends on what ran before. Some callbacks start a sort of their own or raise errors. */
int n;
int cmp(int a, int b) { n++; if (a < b) return -1; return a > b; }
int over(int x, int k) { return x > k + eval_cost() % 2; }
varargs int loose(int a, int b, int c) { return b - a + c; }
/* Runs a whole sort inside each comparison of the outer one. The sorted array has three elements,
   so the result is 3 + a - b: nested(9, 4) is 8. */
int nested(int a, int b) { return sizeof(sort_array(({ b, a, 3 }), (: cmp :))) + a - b; }
int boom(int a, int b) { int *z = ({}); return z[a + b]; }
mixed sorts() {
  int *a = ({ 4, 9, 1, 7, 3, 8, 2 });
  return ({ sort_array(a, (: cmp :)), n, sort_array(a, (: $2 - $1 :)), sort_array(a, (: nested :)),
            sort_array(a, (: loose :)), sort_array(a, function(int x, int y) { int d = x - y; return d; }),
            sort_array(a, (: cmp($1, $2) * -1 :)), eval_cost() });
}
mixed maps() {
  int *a = ({ 5, 2, 6 });
  /* An extra argument after the callback arrives as $2, so adding 3 gives 8, 5 and 9. With a
     function, implode folds from the left: 5, 2, 6 become 52 and then 526. */
  return ({ map(a, (: cmp :)), map(a, (: $1 + $2 :), 3), map(a, (: over :), 4), filter(a, (: over :), 3),
            map(([ 1 : 2, 3 : 4 ]), (: $1 * $2 :)), filter(([ 1 : 2, 3 : 1 ]), (: over :)),
            implode(a, (: $1 * 10 + $2 :)), unique_array(a, (: $1 & 1 :)), map(a, (: $1 + $(n) :)) });
}
mixed errors() { return ({ catch(sort_array(({ 1, 2, 3 }), (: boom :))), catch(map(({ 1 }), (: $1[2] :))) }); }
mixed uncaught() { return filter(({ 1, 2 }), (: boom :), 5); }
/* Sorts with itself as the comparison and has no base case, so only a driver limit ends it. */
int deep(int a, int b) { return sizeof(sort_array(({ a, b, a + b }), (: deep :))); }
