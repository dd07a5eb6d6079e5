/* Returns local variables straight after computing them, with values from direct calls, call_other
   and pointers. Several callers pass a string, array, mapping or float where b declares an
   integer, since these calls are resolved only at run time. c returns a local that was never
   assigned, which is 0. */
int a(int x) { int y = x * 2; return y; }
int b(int x, int y) { return y; }
int c(int x) { int y; return y; }
mixed d(int x) { mixed y = "s" + x; return y; }
int e(int x) { int r = x; if (x > 1) return r; r = -r; return r; }
/* f(3) is 6 + 4 + 0 = 10. */
int f(int x) { int r = a(x) + b(x, x + 1) + c(x); return r; }
mixed g(int x) { mixed r = call_other(this_object(), "b", x, "str"); return r; }
mixed h(int x) { mixed r = evaluate((: b :), x, ({ x })); return r; }
mixed i(int x) { mixed r = call_other(this_object(), "b", x, ([ x : x ])); return r; }
mixed j(int x) { mixed r = evaluate((: b :), x, 1.5); return r; }
/* e negates values up to 1 and keeps larger ones; k(1) adds 4 from e and 12 from a, giving 16. */
int k(int x) { int r; for (int q = 0; q < x + 3; q++) r += e(q) + a(q); return r; }
/* Gives back x for zero and above, one frame per step, so deep(0) needs 401 nested calls. */
int rec(int x) { int r = x; if (x <= 0) return r; r = rec(x - 1) + 1; return r; }
int deep(int x) { return rec(x + 400); }
int err(int x) { int r = x; r = r / (x - x); return r; }
mixed catch_err(int x) { return catch(err(x)); }
int ret_arg(int x) { return x; }
mixed spread(int x) { int *v = ({ x, x + 1 }); return call_other(this_object(), "b", v...); }
mixed callo(int x) { return call_other(this_object(), "b", x, x + 5); }
mixed ptr(int x) { function p = (: b :); return evaluate(p, x, "q"); }
