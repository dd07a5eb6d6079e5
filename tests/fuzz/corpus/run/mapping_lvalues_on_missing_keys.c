/* Applies compound assignments and increments to keys that may not exist yet, where a missing
   value counts as 0. The key types range from integers and strings to floats, arrays, objects and
   function pointers. m is global and keeps its entries between calls. */
mapping m = ([]);
/* Forty rounds over seven keys leave 6 under keys 0 to 4 and 5 under keys 5 and 6, before the
   changes that follow. */
mixed ints(int n) { mapping t = ([]); for (int i = 0; i < 40; i++) t[i % 7] += 1; t[-1]++; t[n]--; ++t[99]; return t; }
mixed strs(int n) { mapping t = ([]); string *w = explode("a,b,,c,a,b,a,", ","); foreach (string s in w) t[s] += 1; t["x" + n] += "y"; t[""] += ({ n }); return t; }
/* Key 31 * 17 was written once, with 17; 5 isn't a multiple of 31, so its lookup finds nothing. */
mixed grow(int n) { mapping t = ([]); for (int i = 0; i < 300; i++) t[i * 31] += i; return ({ sizeof(t), t[31 * 17], t[5] }); }
mixed floats(int n) { mapping t = ([]); t[1.5] += 2; t[1.5] += 2; t[0.0] += 7; return t; }
mixed others(int n) { mapping t = ([]); int *k = ({ 1 }); t[k] += 1; t[k] += 1; t[this_object()] += 3; t[(: $(n) :)] += 1; return sizeof(t); }
/* t[3] doesn't exist, so there is no inner mapping to store into, and the catch keeps that error
   from ending the function. */
mixed nested(int n) { mapping t = ([]); t[1] = ([]); t[1][2] += 5; t[1][2] += 5; t[1]["q"] += 1; catch(t[3][4] += 1); return t; }
mixed global(int n) { for (int i = 0; i < n + 5; i++) m[i & 3] += i; m["k"] += "v"; return m; }
/* The right-hand sides read the size of the mapping being written, so the result shows whether a
   key is added before or after they are evaluated. */
mixed self_ref(int n) { mapping t = ([]); t[1] = sizeof(t); t[2] += sizeof(t); t[t[2] + 10] += t[1] + 1; return t; }
mixed wrong(int n) { mapping t = ([ 1 : "s" ]); mixed e = catch(t[1] += 1.5); t[1] += 1; t[2] -= 3; t[3] *= 2; t[4] |= 6; return ({ t, e }); }
/* Every third round removes a key inserted earlier, or at i = 0 the one just added; seven go and
   thirteen remain. */
mixed deletes(int n) { mapping t = ([]); for (int i = 0; i < 20; i++) { t[i] += i; if (i % 3 == 0) map_delete(t, i / 2); } return t; }
/* u refers to the same mapping as t, so both show keys 1, 2 and 3. */
mixed copies(int n) { mapping t = ([ 1 : 1 ]); mapping u = t; u[2] += 1; t[3] += 1; return ({ t, u }); }
mixed burn(int n) { mapping t = ([]); for (int i = 0; i < 100000; i++) t[i] += i; return sizeof(t); }
mixed strkeys(int n) { mapping t = ([]); for (int i = 0; i < 50; i++) t["k" + (i % 9)] += i; t["k" + (-n)] += 1; return t; }
mixed arrays_in(int n) { mapping t = ([]); t[1] += ({ 2 }); t[1] += ({ 3 }); t[1][0] += 10; return t; }
