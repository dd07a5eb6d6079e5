/* Reads eval_cost between calls, pointer evaluations and callbacks, so several results depend on
   how the driver accounts for cost; g merely counts the calls of f and cmp. */
int g;
int f(int x) { g++; return x + eval_cost(); }
int loopy() { int s; for (int i = 0; i < 50; i++) { s += f(i) - eval_cost(); if (i > eval_cost()) break; } return s; }
int via_other() { int s; for (int i = 0; i < 30; i++) s += this_object()->f(i) + evaluate((: f :), i); return s; }
int rec_other(int n) { return n > 0 ? this_object()->rec_other(n - 1) + 1 : 0; }
/* Each level goes through a new function pointer, whereas rec_other uses the arrow for the same
   descent. */
int rec_ptr(int n) { return n > 0 ? evaluate((: rec_ptr :), n - 1) + 1 : 0; }
int deep_other() { return rec_other(500); }
int deep_ptr() { return rec_ptr(500); }
/* i % 3 is 0 for 0, 3, 6 and so on up to 18, so seven of the twenty rounds are caught divisions by
   zero. */
mixed catches() { mixed r = ({}); for (int i = 0; i < 20; i++) r += ({ catch(this_object()->f(i / (i % 3))) }); return r; }
/* Five rounds enter and leave the catch normally before the sixth returns 500 from inside it. */
int ret_in_catch() { for (int i = 0; i < 10; i++) { catch { if (i == 5) return i * 100; }; } return -1; }
mixed sorted() { return sort_array(({ 5, 3, 1, 4, 2, 9, 8, 7 }), (: this_object()->cmp($1, $2) :)); }
int cmp(int a, int b) { g++; return a - b; }
mixed mapped() { return map(({ 1, 2, 3 }), (: ({ $1, catch(error("e" + $1)), this_object()->f($1) }) :)); }
