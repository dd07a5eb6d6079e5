/* Calls the same few functions directly, through pointers with and without bound arguments, and
   through call_other. The weights in v make a misplaced argument visible: v(1, 2, 3) is 1 + 4 + 9
   = 14. Where arguments are missing they count as 0. */
varargs int v(int a, int b, int c) { return a + b * 2 + c * 3; }
int spread(int a, mixed *rest...) { return a + sizeof(rest); }
/* The value makes a round trip through a mapping under a built key; the result is 3 * n, so loc(3)
   is 9. */
int loc(int n) { int x = n, y = x * 2; string t = "t" + n; mapping m = ([ t : y ]); return m[t] + x; }
/* Each level adds 1 + 3 * n, so rec(4) is 4 + 30 = 34. */
int rec(int n) { return n <= 0 ? 0 : 1 + rec(n - 1) + loc(n); }
mixed ptrs() {
  function f = (: v :), g = (: v, 1 :), h = (: spread :), k = (: loc :);
  return ({ (*f)(), (*f)(1, 2, 3, 4), evaluate(g, 5), (*h)(1, 2, 3), evaluate(k, 3),
            call_other(this_object(), "v", 1), this_object()->spread(1, 2), map(({ 1, 2 }), k),
            evaluate(function(int x) { return rec(x); }, 4) });
}
mixed run() { return ({ v(1), v(1, 2), v(1, 2, 3), spread(1), spread(1, 2, 3), rec(10), ptrs() }); }
int deep() { return rec(200); }
mixed catch_in_call() { return ({ catch(this_object()->nosuch()), catch(evaluate((: rec($1 / 0) :), 1)) }); }
