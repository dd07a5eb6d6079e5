/* Recurses through catch, function pointers and the arrow, alone and in turn; r, p and q record
   the latest level in depth, which stays readable after the error that stops them. */
int depth;
mixed r(int n) { depth = n; return catch(this_object()->r(n + 1)); }
mixed p(int n) { depth = n; return catch(evaluate((: p :), n + 1)); }
mixed q(int n) { mixed e; depth = n; e = catch(q(n + 1)); return e; }
/* Returns 51 through a stack of open catches; -1 would mean that an error cut the descent short. */
mixed c(int n) { catch { return n > 50 ? n : c(n + 1); }; return -1; }
mixed cp(int n) { catch { return n > 50 ? n : evaluate((: cp :), n + 1); }; return -1; }
mixed co(int n) { catch { return n > 50 ? n : this_object()->co(n + 1); }; return -1; }
/* n % 3 chooses a direct call, a pointer or the arrow, so the three kinds of frame alternate until
   n reaches 61. */
mixed mix(int n) { if (n > 60) return ({ n, call_stack(0) }); switch (n % 3) { case 0: return mix(n + 1); case 1: return evaluate((: mix :), n + 1); } return this_object()->mix(n + 1); }
/* Takes the same alternating routes, but at n = 21 it indexes an empty array, and the error
   unwinds through all of them. */
mixed mixerr(int n) { if (n > 20) return ({ })[n]; switch (n % 3) { case 0: return mixerr(n + 1); case 1: return evaluate((: mixerr :), n + 1); } return this_object()->mixerr(n + 1); }
mixed caught_mixerr() { return ({ catch(mixerr(0)), depth }); }
