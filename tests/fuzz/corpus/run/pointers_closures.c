/* Evaluates pointers of each form, with and without bound arguments, and uses inline expressions
   as sort, map and filter callbacks. */
int id(int x) { return x; }
int twice(int x, int y) { return x * 2 + y; }
mixed run() {
  function f = (: id :), g = (: $1 + $2 :), h = (: twice, 5 :);
  function k = function(int x) { int y = x * 3; return y + 1; };
  function bad = (: $1[4] :);
  int s;
  /* The four calls add 6 * i + 12 per round, which comes to 390. */
  for (int i = 0; i < 10; i++) s += (*f)(i) + evaluate(g, i, 1) + (*h)(i) + evaluate(k, i);
  return ({ s, catch(evaluate(bad, ({}))), sort_array(({ 3, 1, 2 }), (: $1 - $2 :)),
            map(({ 1, 2, 3 }), (: $1 * $1 :)), filter(({ 1, 2, 3 }), (: $1 & 1 :)) });
}
mixed boom() { return evaluate((: $1[4] :), ({ 1 })); }
