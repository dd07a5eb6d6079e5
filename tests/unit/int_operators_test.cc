// Int arithmetic as LPC code sees it through the evaluator's inline paths
// and the operator functions behind them: division and modulus at the edges
// of the int range, compound subtraction and the step operators, with the
// other operand kinds and the errors still handled.
#include "interp_harness.h"

namespace {

struct int_case {
  const char *body;  // the body of mixed run()
  // Values are compared in printed form; a leading * marks the message of a raised error.
  const char *want;
};

class IntOperators : public interp_test::CompiledCaseTest {
 protected:
  std::string run_body(const std::string &body) {
    return run_source("mixed run() { " + body + " }");
  }
};

TEST_F(IntOperators, DivisionAndModulus) {
  // The quotient is cut towards zero and the remainder takes the sign of the dividend, so -7 / 2
  // is -3 and -7 % 2 is -1, and -3 * 2 - 1 gives -7 again. The smallest int divided by -1 has no
  // int quotient; it wraps to itself with remainder 0, where a plain C++ division would be
  // undefined.
  const int_case cases[] = {
      {"int a = 7, b = 2; return ({ a / b, a % b });", "({3,1})"},
      {"int a = -7, b = 2; return ({ a / b, a % b });", "({-3,-1})"},
      {"int a = 7, b = -2; return ({ a / b, a % b });", "({-3,1})"},
      {"int a = -7, b = -2; return ({ a / b, a % b });", "({3,-1})"},
      {"int a = 5, b = -1; return ({ a / b, a % b });", "({-5,0})"},
      {"int a = -2147483647 - 1, b = -1; return ({ a / b, a % b });", "({-2147483648,0})"},
      {"int a = -2147483647 - 1, b = 1; return ({ a / b, a % b });", "({-2147483648,0})"},
      {"int a = 2147483647, b = 2147483647; return ({ a / b, a % b });", "({1,0})"},
      {"int a = 0, b = 5; return ({ a / b, a % b });", "({0,0})"},
      {"int a = 3, b = 0; return a / b;", "*Division by zero\n"},
      {"int a = 3, b = 0; return a % b;", "*Modulus by zero.\n"},
      {"int a = 5; float b = 2.0; return a / b;", "2.5f"},
      {"float a = 5.0; int b = 0; return a / b;", "*Division by zero\n"},
      {"mixed a = \"x\"; int b = 2; return a % b;",
       "*Bad argument 1 to %\nExpected: int Got: \"x\".\n"},
  };
  for (const int_case &c : cases) EXPECT_EQ(run_body(c.body), c.want) << c.body;
}

TEST_F(IntOperators, CompoundSubtraction) {
  // The assignment yields the new value of the variable, so a and r agree. Below the smallest int
  // the result wraps to 2147483647. A float left side stays a float, and an array drops the
  // elements found on the right.
  const int_case cases[] = {
      {"int a = 10, r; r = (a -= 3); return ({ a, r });", "({7,7})"},
      {"int a = -2147483647 - 1, r; r = (a -= 1); return ({ a, r });", "({2147483647,2147483647})"},
      {"int *v = ({ 5 }); int r; r = (v[0] -= 2); return ({ v, r });", "({({3}),3})"},
      {"float a = 1.5; a -= 1; return a;", "0.5f"},
      {"int *a = ({ 1, 2, 3 }); a -= ({ 2 }); return a;", "({1,3})"},
      {"int a = 1; mixed s = \"x\"; a -= s; return a;", "*Bad right type to -=\n"},
  };
  for (const int_case &c : cases) EXPECT_EQ(run_body(c.body), c.want) << c.body;
}

TEST_F(IntOperators, StepOperators) {
  // Postfix yields the old value, prefix the new one: from a = 1, b takes 1, a becomes 2, then 3,
  // and c takes 3. Both ends of the int range wrap, and stepping a string element changes the
  // character in place, "ab" to "bb".
  const int_case cases[] = {
      {"int a = 1; a++; ++a; return a;", "3"},
      {"int a = 1; a--; --a; return a;", "-1"},
      {"int a = 1, b, c; b = a++; c = ++a; return ({ a, b, c });", "({3,1,3})"},
      {"int a = 1, b, c; b = a--; c = --a; return ({ a, b, c });", "({-1,1,-1})"},
      {"int a = 2147483647, b; b = a++; return ({ a, b });", "({-2147483648,2147483647})"},
      {"int a = -2147483647 - 1, b; b = --a; return ({ a, b });", "({2147483647,2147483647})"},
      {"int *v = ({ 4, 5 }); v[1]++; --v[0]; return v;", "({3,6})"},
      {"float f = 1.5; f++; return f;", "2.5f"},
      {"string s = \"ab\"; s[0]++; return s;", "\"bb\""},
      {"mixed m = \"x\"; m++; return m;", "*++ of non-numeric argument\n"},
      {"mixed m = ({ }); m--; return m;", "*-- of non-numeric argument\n"},
  };
  for (const int_case &c : cases) EXPECT_EQ(run_body(c.body), c.want) << c.body;
}

}  // namespace
