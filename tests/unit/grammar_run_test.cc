// Compiled LPC run by the evaluator: the typing, conversions, folding and
// statement rules of the grammar have the effect they promise.
#include "interp_harness.h"

namespace {

// Runs small LPC programs and compares what they return, as printed text, with a literal
// expectation. Each row is a complete source text plus the text its run() result should print as.
// The one test passes each source to run_source, which the harness supplies, and compares the
// string that comes back. A new language rule is covered by adding a row; the loop at the end
// needs no change.
struct run_case {
  const char *what;
  // Helper functions, classes and globals that a row needs stand in the same text ahead of run().
  // The return type of run() varies by row, so int, float and string results are covered as well
  // as mixed.
  std::string source;  // defines mixed run()
  // The text shows the type as well as the value: 1.5f is a float, 2 an int, and strings keep
  // their quotes. Arrays and mappings print without spaces, and a newline inside a string stays a
  // raw newline, as in the catch row.
  std::string result;  // printed form of run()'s result
};

// Adds nothing to its base; it gives the suite its own name. The whole table runs inside one test,
// so all rows share a single fixture object.
class GrammarRun : public interp_test::CompiledCaseTest {};

TEST_F(GrammarRun, ProgramsComputeWhatTheSourceSays) {
  // Compound assignment goes 6, 10, 8, 24, 6, 2, 16, 8, 9, 9, 13. In ranges <n counts back from
  // the end, so a[0..<2] of four elements stops at index 2 and gives ({1,2,3}). The string switch
  // adds 1, 10, 100 or 1000 by branch; 111 therefore means "a", "b" and the default ran once each,
  // and no string matched case 0. Several rows declare int t without an initialiser and rely on
  // locals starting at 0.
  const run_case cases[] = {
      {"int arithmetic", "int run() { int a = 7, b = 3; return a * b - a / b + a % b; }", "20"},
      {"folded constants",
       "int run() { return 2 + 3 * 4 - (10 >> 1) + (1 << 4) + (6 & 3) + (6 | 1) + (6 ^ 3); }",
       "39"},
      {"int initialiser converted to float", "float run() { float f = 1; return f + 0.5; }",
       "1.5f"},
      {"float constant converted to int", "int run() { int i = 2.7; return i; }", "2"},
      {"string concatenation",
       "string run() { string s = \"a\" + \"b\"; s += \"c\"; return s + 1; }", "\"abc1\""},
      {"array literal indexed by a constant", "int run() { return ({ 1, 2, 3 })[1]; }", "2"},
      {"index from the end", "int run() { int *a = ({ 4, 5, 6 }); return a[<1] + a[0]; }", "10"},
      {"ranges",
       "mixed run() { int *a = ({ 1, 2, 3, 4 }); return ({ a[1..2], a[<2..], a[0..<2], a[<3..<2] "
       "}); }",
       "({({2,3}),({3,4}),({1,2,3}),({2,3})})"},
      {"range assignment", "mixed run() { int *a = ({ 1, 2, 3 }); a[0..1] = ({ 9 }); return a; }",
       "({9,3})"},
      {"indexed assignment in a chain",
       "mixed run() { mixed *a = ({ ({ 1, 2 }), ({ 3 }) }); a[0][1] = 7; return a; }",
       "({({1,7}),({3})})"},
      {"mapping literal and assignment",
       "mixed run() { mapping m = ([ \"a\" : 1 ]); m[\"b\"] = 2; return m; }",
       "([\"a\":1,\"b\":2])"},
      {"if and else",
       "int run() { int x = 3; if (x > 2) x = 10; else x = 20; if (!x) x = 0; return x; }", "10"},
      {"while with break and continue",
       "int run() { int i, t; while (1) { i++; if (i > 10) break; if (i % 2) continue; t += i; } "
       "return t; }",
       "30"},
      {"do while", "int run() { int i = 5, n; do { n++; } while (--i); return n; }", "5"},
      {"for with a declared local",
       "int run() { int t; for (int i = 0; i < 5; i++) t += i; return t; }", "10"},
      {"for without a condition",
       "int run() { int i; for (;;) { if (++i == 4) break; } return i; }", "4"},
      {"foreach over an array",
       "int run() { int t; foreach (int x in ({ 1, 2, 3 })) t += x; return t; }", "6"},
      {"foreach with break",
       "int run() { int t; foreach (int x in ({ 1, 2, 3 })) { if (x == 2) break; t += x; } return "
       "t; }",
       "1"},
      {"foreach over a mapping",
       "int run() { int t; foreach (string k, int v in ([ \"a\" : 1, \"b\" : 2 ])) t += v; return "
       "t; }",
       "3"},
      {"integer switch",
       "string run() { string s = \"\"; for (int i = 0; i < 5; i++) switch (i) { case 0: s += "
       "\"z\"; break; "
       "case 1..2: s += \"r\"; break; default: s += \"d\"; } return s; }",
       "\"zrrdd\""},
      {"string switch",
       "int run() { int t; foreach (string w in ({ \"a\", \"b\", \"c\" })) switch (w) { case "
       "\"a\": t += 1; break; "
       "case \"b\": t += 10; break; case 0: t += 1000; break; default: t += 100; } return t; }",
       "111"},
      {"continue inside a switch inside a loop",
       "int run() { int t; for (int i = 0; i < 4; i++) { switch (i) { case 1: continue; } t += i; "
       "} return t; }",
       "5"},
      {"?: and logical operators",
       "mixed run() { int a = 0, b = 2; return ({ a ? 1 : 2, a || b, a && b, !a ? 3 : 4 }); }",
       "({2,2,0,3})"},
      {"comparisons", "mixed run() { return ({ 1 < 2, 2 <= 2, 3 > 4, 4 >= 5, 1 == 1, 1 != 1 }); }",
       "({1,1,0,0,1,0})"},
      {"prefix and postfix",
       "mixed run() { int i = 5; int a = i++; int b = ++i; int c = i--; return ({ a, b, c, i }); }",
       "({5,7,7,6})"},
      {"compound assignment",
       "int run() { int x = 6; x += 4; x -= 2; x *= 3; x /= 4; x %= 4; x <<= 3; x >>= 1; x |= 1; x "
       "&= 13; x ^= 4; return x; }",
       "13"},
      {"calls of this file's functions",
       "int sq(int x) { return x * x; }\nint run() { return sq(3) + sq(4); }", "25"},
      {"recursion through the prototype",
       "int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }\nint run() { return fact(5); }",
       "120"},
      {"a function without return gives 0",
       "void nothing() { }\nmixed run() { nothing(); return 1; }", "1"},
      {"catch of an error", "mixed run() { mixed e = catch(error(\"boom\\n\")); return e; }",
       "\"*boom\n\""},
      {"local in a nested block",
       "int run() { int t = 1; { int t2 = 2; t += t2; } { int t3 = 3; t += t3; } return t; }", "6"},
      {"negative constants", "int run() { return -5 + - -3; }", "-2"},
      {"sizeof of an array literal", "int run() { return sizeof(({ 1, 2, 3 })); }", "3"},
      {"class values",
       "class point { int x, y; }\nint run() { class point p = new(class point, y : 2, x : 5); "
       "p->y += 1; return p->x * 10 + p->y; }",
       "53"},
      {"extra arguments collected by ...",
       "int count(int first, mixed *rest...) { return first + sizeof(rest); }\nint run() { return "
       "count(10, 1, 2, 3); }",
       "13"},
      {"an array spread into a call",
       "varargs int add3(int a, int b, int c) { return a + b + c; }\nint run() { mixed *x = ({ 1, "
       "2, 3 }); return add3(x...); }",
       "6"},
      {"class members not given are 0",
       "class pair { int a; int b; }\nmixed run() { class pair p = new(class pair, b : 4); return "
       "({ p->a, p->b }); }",
       "({0,4})"},
      {"return from inside foreach",
       "int run() { foreach (int x in ({ 5, 6 })) foreach (int y in ({ 7 })) return x + y; return "
       "0; }",
       "12"},
      {"global initialisers are not needed for plain globals",
       "int g;\nint run() { g = 4; return g + 1; }", "5"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row; what is
  // the label that tells them apart.
  for (const auto &c : cases) EXPECT_EQ(run_source(c.source), c.result) << c.what;
}

}  // namespace
