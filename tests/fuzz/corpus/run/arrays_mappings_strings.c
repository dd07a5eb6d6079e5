/* Puts arrays, mappings and strings through element stores, slices and set operations; run changes
   the globals, so a second call starts from different values. */
int *a = ({ 1, 2, 3 }); mapping m = ([]); string s = "abc";
mixed run() {
  int *b = allocate(6), t;
  for (int i = 0; i < 6; i++) { b[i] = i * i; b[i] += a[i % 3]; b[i]++; --b[i]; t += b[i]; }
  m["k"] = 1; m["k"] += 4; m["k"]++; m[1] = ({ 1, 2 }); m[1][0] = 9; map_delete(m, "zz");
  /* "abcd" becomes "Xbcd", and the slices "bcd", "cd" and "X" join to "bcdcdX". */
  s += "d"; s[0] = 'X'; s = s[1..] + s[<2..<1] + s[0..0];
  /* Adding 4 and removing 2 leaves 1, 3, 4, of which the slice keeps 3 and 4. */
  a += ({ 4 }); a -= ({ 2 }); a = a[1..<1];
  return ({ b, t, m, s, a, b[2..3], explode("a b c", " "), implode(({ "x", "y" }), "-"),
            sprintf("%d %s %O", 3, "q", ({ 1 })), member_array(4, a), strsrch(s, "d") });
}
mixed bad_index() { return ({ catch(a[10]), catch(s[10] = 'x'), catch(m[1][5]), a[-1] }); }
int bad_add() { mixed x = ({}); return x + 1; }
