/* Builds strings and mappings side by side in a loop, then slices, searches and converts them; m
   is global, so its "a" value keeps growing with each run. */
mapping m = ([ "a" : 1, "b" : ({ 1, 2 }), 3 : "c" ]);
string s = "hello";
mixed run() {
  string t = "", *parts = ({});
  mapping n = ([]);
  for (int i = 0; i < 20; i++) {
    t += "x" + i; n["k" + (i % 4)] += i; n[i % 3]++; m["a"] *= 2; parts += ({ t[<2..] });
    /* Only the first round drops a leading "x"; from then on t begins with "0". */
    if (t[0] == 'x') t = t[1..];
  }
  /* The sums are 45 for "k1" and 50 for "k2", so "k0" becomes -5. */
  n["k0"] = n["k1"] - n["k2"]; m_delete(n, 1);
  return ({ t, n, m, sizeof(parts), parts[3], replace_string(s, "l", "L"), s[1..3], s[<1],
            upper_case(s) + capitalize("abc"), sprintf("%-5s|%5d|%x", "ab", 42, 255),
            explode("a,b,,c", ","), implode(parts[0..2], "+"), strsrch(s, 'l', -1),
            catch(s[10]), catch(n["zz"]["q"]), keys(([ 1 : 2 ])), values(([ 1 : 2 ])) });
}
int bad_mapping_op() { mixed q = ([ 1 : 2 ]); return q + 1; }
/* Index 5 lies beyond the three characters, so the store raises an error and nothing is returned. */
string bad_string_index() { string q = "abc"; q[5] = 'a'; return q; }
