// Control flow: switches of every kind, loops, foreach, catch and throw,
// time_expression, sscanf, conditions and chains.
string show(mixed v) { return sprintf("%O", v); }

// Only 5 leaves the switch by break and reaches the return after it. Both ends of 10..20 belong to
// the range, so 20 gives "range" and 21 "other".
string int_switch(int x) {
  switch (x) {
  case 0: return "zero";
  case 1: case 2: return "small";
  case 5: break;
  case 10..20: return "range";
  case -5: return "minus five";
  default: return "other";
  }
  return "five";
}

string str_switch(string s) {
  switch (s) {
  case "apple": return "fruit";
  case "carrot": case "pea": return "vegetable";
  case "a\nb\t\"q\"": return "escaped";
  default: return "unknown";
  }
}

// 300 has no break and runs on into 301, giving "three hundred+", while 301 alone gives "+". A
// value without a case leaves r empty.
string range_switch(int x) {
  string r = "";
  switch (x) {
  case 1..3: r = "low"; break;
  case 4: r = "four"; break;
  case 100..200: r = "high"; break;
  case 300: r = "three hundred";
  case 301: r += "+"; break;
  }
  return r;
}

string *switches() {
  string *res = ({ });
  foreach (int x in ({ 0, 1, 2, 5, 7, 10, 15, 20, 21, -5 })) res += ({ int_switch(x) });
  // The joined "ap" + "ple" must reach the same case as the literal "apple".
  foreach (string s in ({ "apple", "pea", "carrot", "a\nb\t\"q\"", "nothing", "ap" + "ple" }))
    res += ({ str_switch(s) });
  foreach (int x in ({ 0, 1, 3, 4, 150, 300, 301, 999 })) res += ({ range_switch(x) });
  return res;
}

// total is never set before its first use, as integer locals start at 0. It is carried from loop
// to loop, so a wrong count in one shows in later results as well.
string *loops() {
  int i, j, total;
  mixed *res = ({ });
  for (i = 0; i < 10; i++) total += i;
  res += ({ total });
  // continue still runs i++. The values 0, 2 and 3 are added, which takes total from 45 to 545.
  for (i = 0; i < 5; i++) {
    if (i == 1) continue;
    if (i == 4) break;
    total += i * 100;
  }
  res += ({ total });
  // The test reads i before lowering it: the body runs five times, and i ends at -1.
  i = 5;
  while (i--) total++;
  res += ({ total, i });
  i = 0;
  do { i += 3; } while (i < 10);
  res += ({ i });
  j = 0;
  while (1) { if (++j > 6) break; }
  res += ({ j });
  for (float f = 0.5; f < 3; f++) res += ({ f });
  foreach (string k, int v in ([ "one": 1 ])) res += ({ k, v });
  foreach (int c in "abc") res += ({ c });
  foreach (mixed e in ({ ({ 1 }), "two" })) res += ({ e });
  foreach (int x in ({ 1, 2, 3 })) { if (x == 2) continue; res += ({ x * 11 }); }
  // The pairs run 0 and 10, 2 and 9, 4 and 8, 6 and 7, and stop at 8 and 6.
  for (i = 0, j = 10; i < j; i += 2, j--) ;
  res += ({ i, j });
  return map(res, (: show :));
}

// The return leaves two foreach loops at once, so the state of both has to be discarded. For 1, 2,
// 3 it happens at x = 2 and y = 3 and gives 23; a list without a product of 6 gives -1.
int early(mixed *list) {
  foreach (int x in list) {
    foreach (int y in list)
      if (x * y == 6) return x * 10 + y;
  }
  return -1;
}

string *conditions() {
  int a = 1, b = 0, c = 2;
  mixed *res = ({ });
  // The operators give the last operand evaluated, not a plain 1: a && c is 2, and a && c && 7 is
  // 7.
  res += ({ a && b, a && c, b || c, b || 0, a && b && c, a && c && 7, b || b || c, b || 0 || 0 });
  res += ({ a ? "yes" : "no", b ? "yes" : "no", (a && !b) ? 1 : 2 });
  if (a) res += ({ "if" }); else res += ({ "else" });
  if (!a) res += ({ "if" }); else res += ({ "else" });
  if (a > b && c > a || 0) res += ({ "chain" });
  res += ({ early(({ 1, 2, 3 })), early(({ 5 })) });
  return map(res, (: show :));
}

int fails(int x) { return x / 0; }

// The result tells how far a return inside catch goes: 14 if it leaves the function, 7 if it ends
// only the block.
int catched_return() {
  int r = 5;
  catch { r = 7; return r * 2; };
  return r;
}

string *catches() {
  mixed *res = ({ });
  res += ({ catch(error("plain\n")) });
  res += ({ catch(throw(({ "thrown", 1 }))) });
  // res[0] holds the text of the first error, which counts as true, so the divisor is 0 but is
  // known only at run time.
  res += ({ catch(1 / (res[0] ? 0 : 1)) });
  res += ({ catch(0) });
  // The inner catch takes its error and yields a string; the second error then stops the addition
  // and is what the outer catch gives.
  res += ({ catch(catch(error("inner\n")) + error("outer\n")) });
  res += ({ catch(this_object()->nothere()) });
  res += ({ catch(call_other("/data/ct/cc/cc_flow", "fails", 2)) });
  // res has seven elements by now, so index 10 is out of bounds.
  res += ({ catch(res[10]) });
  res += ({ catched_return() });
  return map(res, (: show :));
}

string *scanning() {
  int n, m;
  string s, t;
  mixed *res = ({ });
  // sscanf() must come first in the array, as the variables after it are read once it has filled
  // them.
  res += ({ sscanf("12 apples and 3", "%d %s and %d", n, s, m), n, s, m });
  res += ({ sscanf("key=value", "%s=%s", s, t), s, t });
  res += ({ sscanf("nothing", "%d", n) });
  // The time differs from run to run, so only its type goes into the result.
  res += ({ intp(time_expression { for (int k = 0; k < 10; k++) ; }) });
  return map(res, (: show :));
}

// A switch on a value of the wrong type.
string *bad_switch() {
  // Declared mixed so that the compiler cannot tell that a string meets integer cases.
  mixed v = "text";
  switch (v) {
  case 1: return ({ "one" });
  case 2..5: return ({ "range" });
  }
  return ({ "none" });
}
// Small cases whose evaluation costs the test compares one by one.
string *cost_for() { int i, t; for (i = 0; i < 10; i++) t += i; return ({ "" + t }); }
// With one construct to a function, a differing cost points to its cause. Adding to "" turns the
// number into the string that the return type needs.
string *cost_while_dec() { int i = 5, t; while (i--) t++; return ({ "" + t }); }
string *cost_do_while() { int i; do { i += 3; } while (i < 10); return ({ "" + i }); }
string *cost_while_true() { int j; while (1) { if (++j > 6) break; } return ({ "" + j }); }
string *cost_foreach_continue() { mixed *r = ({}); foreach (int x in ({ 1, 2, 3 })) { if (x == 2) continue; r += ({ x }); } return ({ "" + sizeof(r) }); }
string *cost_for_two() { int i, j; for (i = 0, j = 10; i < j; i += 2, j--) ; return ({ "" + i }); }
string *cost_for_float() { mixed *r = ({}); for (float f = 0.5; f < 3; f++) r += ({ f }); return ({ "" + sizeof(r) }); }
string *cost_foreach_string() { mixed *r = ({}); foreach (int c in "abc") r += ({ c }); return ({ "" + sizeof(r) }); }
string *cost_land_lor() { int a = 1, b = 0, c = 2; return ({ "" + (a && b), "" + (a && c), "" + (b || c) }); }
// The chains give 0, 7, 2 and 0; each stops at the operand that decides it, which affects the cost
// too.
string *cost_chains() { int a = 1, b = 0, c = 2; return ({ "" + (a && b && c), "" + (a && c && 7), "" + (b || b || c), "" + (b || 0 || 0) }); }
string *cost_ternaries() { int a = 1, b = 0; return ({ a ? "yes" : "no", b ? "yes" : "no", "" + ((a && !b) ? 1 : 2) }); }
string *cost_if_else() { int a = 1; string r; if (a) r = "if"; else r = "else"; if (!a) r += "if"; else r += "else"; return ({ r }); }
string *cost_if_chain() { int a = 1, b = 0, c = 2; string r = ""; if (a > b && c > a || 0) r = "chain"; return ({ r }); }
string *cost_early_return() { return ({ "" + early(({ 1, 2, 3 })), "" + early(({ 5 })) }); }

// A loop with nothing in it but its jump: only the budget ends it, and
// the catch around it cannot catch that.
int spin() {
  catch {
    while (1)
      ;
  };
  // Reached only if the catch ended the loop's error after all, so a result of 1 would show that.
  return 1;
}
