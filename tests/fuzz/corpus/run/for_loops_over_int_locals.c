/* Covers counting loops whose step, bound or counter type varies. Some change the counter in the
   body, some run past the integer range, and some go on until an error or the evaluation limit
   stops them. g serves as a counter that isn't local. */
int g;
int up(int n) { int s; for (int i = 0; i < n; i++) s += i; return s; }
/* The multiplication makes the order of steps count: down(3) goes 3, 11, 34. */
int down(int n) { int s; for (int i = n; i > 0; i--) s = s * 3 + i; return s; }
int le(int n) { int s, j = n; for (int i = -2; i <= j; i += 3) s += i; return s; }
int ge(int n) { int s, lim = -n; for (int i = n; i >= lim; i -= 2) s ^= i; return s; }
/* Skips 7 and stops once the sum passes 40: with n = 6 it goes from 38 to 48 at i = 10. */
int ne(int n) { int s; for (int i = 0; i != n * 2; i++) { if (i == 7) continue; s += i; if (s > 40) break; } return s; }
/* The body moves the counter too; with n = 4 it starts rounds at 0, 5, 10 and 15, so s is 4. */
int body_moves(int n) { int s; for (int i = 0; i < 20; i++) { i += n; s++; } return s; }
/* Starts 7 below the largest 64-bit integer, so the third step passes it; the cap on c ends the
   loop even if i stays positive. */
int wraps(int n) { int c; for (int i = 9223372036854775800; i > 0 && c < 20; i += 3) c++; return c; }
int wraps_down(int n) { int c; for (int i = -9223372036854775800; i < 0 && c < 20; i -= 5) c++; return c; }
int not_int(int n) { int c; mixed i; for (i = 0.5; i < n; i++) c++; return c; }
mixed str_local(int n) { mixed i = "a"; int c; catch { for (; i < 3; i++) c++; }; return ({ c, i }); }
int global_step(int n) { int c; for (g = 0; g < n; g++) c += g; return c; }
int nested(int n) { int s; for (int i = 0; i < n + 3; i++) for (int j = i; j < 6; j++) s += i * j; return s; }
/* Divides by zero when i reaches n, which happens for n from 0 to 9. */
int error_inside(int n) { int s; for (int i = 0; i < 10; i++) { s += 10 / (i - n); } return s; }
int burn(int n) { int s; for (int i = 0; i < 100000; i++) s += i; return s; }
int in_catch(int n) { int s; catch { for (int i = 0; i < 100000; i++) s += i; }; return s; }
int lt_local(int n) { int s, k = n + 4; for (int i = 0; i < k; i++) s += k; return s; }
/* With n = 0 the counter never moves and only the evaluation limit ends the loop; n = 2 gives 3. */
int zero_step(int n) { int s; for (int i = 0; i < 5; i += n) s++; return s; }
