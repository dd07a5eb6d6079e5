/* Runs tables of sprintf formats over boundary numbers, strings, arrays and floats, then checks
   joining, splitting and comparing strings. The formats go through fmt, which records failures
   beside successes. The lowest 64-bit integer is written as a subtraction because its digits
   without the sign exceed the largest integer. */
int min = -9223372036854775807 - 1;
int max = 9223372036854775807;
/* An asterisk takes a width or precision from the arguments, and text between single quotes is
   used as padding. */
string *intf = ({ "%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%+05d", "%.3d", "%8.3d", "%-08d|", "%x", "%X", "%o", "%#x", "%#o", "%c", "%5c|", "%-5c|", "%'.'10d", "%'ab'9d", "%|9d|", "%=9d|", "%*d", "%-*d|", "%.*d", "%0*d", "%u", "%3%|" });
string *strf = ({ "%s", "%5s|", "%-5s|", "%.2s|", "%5.1s|", "%|7s|", "%=7s|", "%'-'8s|", "%#s", "%-#12.3s|", "%*s|", "%-*.*s|", "%@s|", "%O", "%5O", "%t" });
/* x is passed three times because a format such as "%-*.*s" uses up a width, a precision and a
   value. The inner assignment happens while the outer right side is evaluated, so a working format
   adds its string and then the 0 from catch, and a failing one adds only its error. */
mixed fmt(string *f, mixed x) { mixed *r = ({}); foreach (string s in f) r += ({ catch(r += ({ sprintf(s, x, x, x) })) }); return r; }
mixed i_min(int n) { return fmt(intf, min); }
mixed i_max(int n) { return fmt(intf, max); }
mixed i_min1(int n) { return fmt(intf, min + 1); }
mixed i_neg(int n) { return fmt(intf, -42 - n); }
mixed i_zero(int n) { return fmt(intf, 0); }
mixed i_small(int n) { return fmt(intf, n); }
mixed i_byte(int n) { return fmt(intf, 255); }
mixed s_empty(int n) { return fmt(strf, ""); }
mixed s_one(int n) { return fmt(strf, "a"); }
mixed s_long(int n) { return fmt(strf, "hello world and more words"); }
mixed s_lines(int n) { return fmt(strf, "x\ny\n"); }
mixed s_arr(int n) { return fmt(strf, ({ "p", "q" })); }
mixed s_int(int n) { return fmt(strf, -3 - n); }
mixed s_float(int n) { return fmt(strf, 1.5); }
/* The widths follow n: with n = 10 they are 7 and 5, and the precision is 10. */
mixed widths(int n) { return ({ sprintf("%*d|%-*s|%.*s|", n - 3, min, n - 5, "ab", n, "abcdef"), catch(sprintf("%*d", -5, 1)), catch(sprintf("%.*s", -1, "x")), sprintf("%10.4d|%-10.4d|%010d", -7, -7, min) }); }
mixed plus(int n) {
  /* Numbers join from either side and keep their minus sign: "a-1", "p0" and "5-5". */
  return ({ "a" + -1, "" + min, "x" + max, min + "y", -n + "", "p" + 0, "q" + -9223372036854775807, "r" + (n - 1000000007), 5 + "" + -5, "abcdefghijklmnopqrstuvwxyz0123456789" + -123 });
}
mixed cuts(int n) {
  string *d = ({ ",", "", ",,", "ab", "\n", " " });
  string *s = ({ "", ",", ",,", "a", "a,", ",a", "a,,b", ",,a,,", "abababab", " x  y ", "\n\n", "a\nb\n" });
  mixed *r = ({});
  /* Each of the 72 pairs adds four entries: the pieces, then the pieces joined with their own
     separator, with nothing and with "--", which makes empty pieces visible. */
  foreach (string x in s) foreach (string y in d) { mixed e = explode(x, y); r += ({ e, implode(e, y), implode(e, ""), implode(e, "--") }); }
  r += ({ implode(({}), ","), implode(({ "" }), ","), implode(({ "", "" }), ","), implode(({ "a", 1, "b" }), ","), catch(implode(({ "a", ({}) }), ",")) });
  r += ({ implode(({ 1, 2, 3 }), (: $1 + $2 :)), implode(({ "a" }), (: $1 + $2 :), "z") });
  return r;
}
mixed eqs(int n) {
  /* a and b are built separately but hold the same text, while c differs only in its third letter. */
  string a = "abc" + n, b = "abc" + n, c = "abd" + n;
  return ({ a == b, a != b, a == c, a != c, "" == "", "" != "x", a == "abc", "" + n == a, "longer than a word here" == "longer than a word here" + "", sizeof(a), sizeof(({ 1, 2 }) + ({})), sizeof(([ 1 : 2 ])), sizeof(0) });
}
