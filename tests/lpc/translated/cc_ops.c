// Operators on every type, lvalues, ranges, classes and the run-time errors
// of the operators.
class point {
  int x;
  string label;
  mixed *more;
}

// lvalues() changes g, gs, ga and gm, so a second call starts from other values: g goes from 3 to
// 4, then to 5.
int g = 3;
float gf = 1.5;
string gs = "glob";
mixed *ga = ({ 1, 2, 3 });
mapping gm = ([ "a": 1, "b": 2 ]);

string show(mixed v) { return sprintf("%O", v); }

// Runs f on a and b, giving the result or the error text.
string try2(function f, mixed a, mixed b) {
  mixed r;
  // catch gives 0 when evaluate finishes, so a nonzero err means r was not assigned.
  mixed err = catch(r = evaluate(f, a, b));
  return err ? "error " + err : show(r);
}

string *arithmetic() {
  int i = 7, j = -3;
  float f = 2.5;
  string s = "ab";
  mixed *res = ({ });
  res += ({ i + j, i - j, i * j, i / j, i % j, -i, ~i, !i, !0 });
  res += ({ i & 6, i | 8, i ^ 5, i << 3, i >> 1, -i >> 1 });
  res += ({ f + i, f - 1, f * f, f / 2, i / 2.0, -f });
  res += ({ s + i, i + s, s + f, s + s, "x" + "y" });
  res += ({ i < j, i > j, i <= 7, i >= 8, i == 7, i != 7, f < i, s < "b", s > "aa" });
  res += ({ 0x7fffffff + 1, -2147483647 - 1 });
  res += ({ ({ 1, 2 }) + ({ 3 }), ({ 1, 2, 3, 2 }) - ({ 2 }), ({ 1, 2, 3 }) & ({ 3, 2, 9 }) });
  res += ({ ([ "a": 1 ]) + ([ "b": 2 ]) });
  return map(res, (: show :));
}

string *errors() {
  // Operands travel as mixed, so a bad type is met only when the operator runs. The unary cases
  // receive a second operand they don't use.
  return ({ try2((: $1 / $2 :), 1, 0), try2((: $1 % $2 :), 1, 0), try2((: $1 / $2 :), 1.0, 0.0),
            try2((: $1 + $2 :), ({ }), 1), try2((: $1 - $2 :), "a", 1),
            try2((: $1 < $2 :), 1, "a"), try2((: $1 < $2 :), "a", 1), try2((: $1 < $2 :), ({ }), 1),
            try2((: $1[$2] :), ({ 1 }), 5), try2((: $1[$2] :), "abc", 9), try2((: $1[$2] :), 5, 0),
            try2((: -$1 :), "x", 0), try2((: ~$1 :), 1.0, 0) });
}

string *lvalues() {
  int i = 1;
  string s = "hello";
  mixed *a = ({ 1, 2, 3, 4, 5 });
  mapping m = ([ ]);
  mixed *res = ({ });
  // Starting at 1, i becomes 5, 3, 9, 4, 1, 13, 4, 1, 4 and 2.
  i += 4; res += ({ i });
  i -= 2; res += ({ i });
  i *= 3; res += ({ i });
  i /= 2; res += ({ i });
  i %= 3; res += ({ i });
  i |= 12; res += ({ i });
  i &= 6; res += ({ i });
  i ^= 5; res += ({ i });
  i <<= 2; res += ({ i });
  i >>= 1; res += ({ i });
  // With i at 2 this records 2, 3, 4, 4, 3, 2.
  res += ({ i++, i, ++i, i--, i, --i });
  s[0] = 'j'; res += ({ s });
  s += " world"; res += ({ s });
  a[1] = 20; a[<1] = 50; res += ({ a });
  // One element replaces two, so a shrinks from ({ 1, 20, 3, 4, 50 }) to ({ 1, 7, 4, 50 }).
  a[1..2] = ({ 7 }); res += ({ a });
  a[0] += 100; res += ({ a });
  m["k"] = 1; m["k"] += 5; m[3] = "three"; res += ({ m });
  g += 1; gs += "!"; ga[0] = 9; gm["c"] = 3;
  res += ({ g, gs, ga, gm });
  res += ({ a[1..], a[<2..], a[1..<1], s[1..3], s[<3..], s[2], s[<1] });
  // Arrays are held by reference and printed only here, so the entry recorded just before a[0] +=
  // 100 shows 101 as well.
  return map(res, (: show :));
}

string *classes() {
  class point p = new(class point);
  class point q;
  p->x = 4;
  p->label = "p";
  p->more = ({ 1 });
  p->x += 2;
  p->more += ({ 2 });
  // Both variables now refer to one instance: x is 4, then 6, and q->x++ makes p->x and q->x both
  // 7.
  q = p;
  q->x++;
  return ({ show(p->x), show(p->label), show(p->more), show(q->x), show(classp(p)) });
}
