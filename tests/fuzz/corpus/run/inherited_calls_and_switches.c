/* Combines inherited functions and an inherited variable with integer, range and string switches,
   accumulating results over thirty rounds. */
inherit "base";
int cnt; string str = "s";
/* The counter rises before it is added, so successive calls give different results even if the
   inherited part stays the same. */
int over() { cnt++; return ::over() + cnt; }
int sw(int x) { switch (x) { case 0: return 1; case 1: case 2: return 2; case 3..9: return 3; default: return 4; } }
string ssw(string x) { switch (x) { case "a": return "A"; case "bb": return "B"; } return x + "?"; }
mixed run() {
  int s; string t = "";
  for (int i = 0; i < 30; i++) {
    /* i % 12 runs from 0 to 11, which reaches every label of sw, with 10 and 11 taking the
       default. */
    s += sw(i % 12) + twice(i) + calls_over() + over(); t += ssw(({ "a", "bb", "c" })[i % 3]);
    base_var = i & 3; if (base_var == 2) s -= query_var(); str += "x";
  }
  return ({ s, t, cnt, str, set_var(1, 2, 3), query_name(), catch(fails(1)) });
}
int rec_inherited() { return fails(3); }
mixed ptr_inherited() { function f = (: twice :), g = (: over :), h = (: fails :); return ({ (*f)(2), (*g)(), catch((*h)(1)) }); }
