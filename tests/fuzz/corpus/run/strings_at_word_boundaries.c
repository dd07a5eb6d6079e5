/* Joins, splits, compares, pads and slices strings whose lengths straddle multiples of 8, such as
   7, 8 and 9, within the 62 characters cut can take from. */
string cut(int len) { return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[0..len - 1]; }
mixed ops(int len) {
  string s = cut(len), t = s + "";
  /* Plus and minus group from the left, so -2147483647 - 1 is worked out before s is joined. */
  return ({ s + -1, -2147483647 - 1 + s, s + 0, 7 + s, s + s, explode(s + "," + s + ",,", ","), explode("," + s, ","),
            explode(s, "a"), implode(({ s, "", s }), ","), implode(({ "", s, "" }), "x"), s == t, s != t, s == s + "x",
            s + "x" != s + "y", sprintf("%s|%-9s|%9s|%.5s", s, s, s, s), sizeof(s), s[1..] });
}
mixed w0(int n) { return ({ ops(0), ops(1), ops(n) }); }
mixed w7(int n) { return ({ ops(7), ops(8), ops(9) }); }
mixed w15(int n) { return ({ ops(15), ops(16), ops(17) }); }
mixed w23(int n) { return ({ ops(23), ops(24), ops(25) }); }
mixed w31(int n) { return ({ ops(31), ops(32), ops(33) }); }
mixed w47(int n) { return ({ ops(47), ops(48), ops(49) }); }
mixed w62(int n) { return ({ ops(62), ops(61), ops(n + 55) }); }
