/* Calls the object's own functions repeatedly through the arrow and call_other; total carries over
   between calls, so the sums depend on their order. */
int total;
int add(int x) { total += x; return total; }
static int twice(int x) { int a, b; a = x; b = a * 2; return b; }
string name(string s) { string t = s + "!"; return t; }
mixed *pair(int x) { return ({ x, x + 1 }); }
int fail(int x) { return x / (x - x); }
mixed run() {
  int s; object o = this_object(); int *one = ({ 4 }); mixed *r = ({});
  for (int i = 0; i < 12; i++) {
    /* The spread passes the single element of one, so every round adds 4 to total on top of i. */
    s += o->add(i) + call_other(o, "twice", i) + o->add(one...);
    r += ({ o->name("n" + i), o->pair(i) });
  }
  return ({ s, r, catch(o->fail(1)), o->add(1, 2), o->add(), eval_cost() });
}
mixed late_error() { int s; for (int i = 0; i < 5; i++) s += this_object()->add(i); return this_object()->fail(s); }
