/* Calls the object's own functions by arrow, call_other and path, including a static function, an
   undefined name and functions that raise errors. */
int total;
varargs int add(int x, int y) { total += x + y; return total; }
mixed who() { return ({ previous_object(), this_object(), call_stack(2), origin() }); }
static int hidden() { return 1; }
/* boom(2) goes down to n == 0 and indexes an empty array there, so the error has to unwind three
   frames. */
int boom(int n) { int *z = ({}); if (n == 0) return z[1]; return boom(n - 1); }
/* The return sits inside the catch block and must leave both block and function; with x = 0 the
   error is caught and -1 follows. */
int in_catch(int x) { catch { if (x) return x + 1; error("no"); }; return -1; }
mixed run() {
  int s; object o = this_object();
  for (int i = 0; i < 8; i++) s += o->add(i) + call_other(o, "add", i, 1);
  return ({ s, o->who(), o->nonesuch(1), o->hidden(), catch(o->boom(2)),
            call_other(o, ({ "add", 1, 2 })), o->in_catch(4), o->in_catch(0),
            "/fuzz/input"->add(3), catch("nowhere"->add(1)) });
}
mixed deep_error() { return this_object()->boom(3); }
