/* Reports origin and call stack entries from differently made calls, and accumulates in total
   through functions that return nothing. */
int total;
int id(int x) { return x; }
void add(int x) { int y = x * 2; total += y; }
void add_text(int x) { string t = "t" + x; total += strlen(t); }
mixed where() { return ({ origin(), call_stack(3), call_stack(2) }); }
mixed in_catch(int x) { mixed r; catch { if (x) return where(); r = origin(); }; return ({ r, origin() }); }
varargs int three(int a, int b, int c) { return a * 100 + b * 10 + c; }
/* z is 0 at the bottom, so every descent from a non-negative n ends in a division error. */
int deep(int n) { int z = n; if (n == 0) return 1 / z; return deep(n - 1) + id(n); }
mixed run() {
  mixed *args = ({ 1, 2, 3 });
  /* Each round adds 123 from the spread call; starting from 0, six rounds bring total to 795. */
  for (int i = 0; i < 6; i++) { add(i); add_text(i); total += id(i) + three(args...); }
  return ({ total, in_catch(0), in_catch(1), this_object()->where(), evaluate((: where :)),
            catch(deep(2)), three(args[0..1]...) });
}
mixed deeper(int n) { return n ? deeper(n - 1) : ({ where(), in_catch(n), deep(1) }); }
