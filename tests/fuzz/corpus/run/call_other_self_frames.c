/* Calls the object's own functions with too few, too many and wrongly typed arguments, and with
   static, private and undefined targets, collecting every outcome in one array. */
int depth;
int add(int a, int b) { return a + b; }
static int hidden(int a) { return a; }
private int priv(int a) { return a; }
/* A missing b counts as 0, so va(1) gives 10, while va(1, 2, 3) ignores the surplus and gives 12. */
varargs int va(int a, int b) { return a * 10 + b; }
int many(int a, int b, int c) { int x = a, y = b, z = c; return x * 100 + y * 10 + z; }
mixed err(int a) { return a / 0; }
mixed rec(int a) { depth++; return a > 0 ? this_object()->rec(a - 1) + 1 : 0; }
mixed run(int n) {
  object o = this_object();
  return ({ o->add(n, 2), o->add(n), o->add(n, 2, 3), o->hidden(1), o->priv(1), o->va(1), o->va(1, 2, 3), o->many(1, 2), o->missing(1), call_other(o, "add", 4, 5), call_other(o, ({ "add", 1, 2 })), catch(o->err(1)), o->add("a", "b"), o->add(({ 1 }), ({ 2 })), previous_object(), sizeof(call_stack()) });
}
/* depth is cleared first so that the comparison covers this run alone. Returning depth > 10
   instead of the number keeps the result independent of the exact level at which the recursion is
   stopped. */
mixed deep(int n) { mixed e; depth = 0; e = catch(rec(1000)); return ({ e, depth > 10 }); }
mixed names(int n) { string f = "ad" + "d"; return ({ call_other(this_object(), f, 3, 4), call_other(this_object(), "va", n) }); }
mixed burn(int n) { int s; for (int i = 0; i < 10000; i++) s += this_object()->add(i, 1); return s; }
