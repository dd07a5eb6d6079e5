// LPC sources compiled by the real compiler and run by the evaluator on a
// bare object: operators, control flow, calls and errors as LPC code sees
// them.

#include "compiler/compiler.h"
#include "compiler/lex.h"
#include "interp_harness.h"
#include "values/stralloc.h"

using namespace interp_test;

namespace {

// A test hands LPC source to compile(), which fills prog_ and obj_, and then calls functions of
// that object by name through run(). A returned value and an uncaught error both come back as
// text, so one string comparison serves for either; error texts start with '*'.
class InterpLpc : public CompiledCaseTest {};

struct lpc_case {
  const char *body;  // the body of mixed run()
  // Text as show() prints it: strings keep their quotes and floats end in f, so "2" and "2f" tell
  // an int from a float. The text of a caught error is an ordinary string value and is therefore
  // quoted too.
  const char *want;
};

// Integer results wrap at 32 bits, division truncates toward zero (-5 / 2 is -2, remainder -1),
// and a shift count is taken modulo 32, so 1 << 33 shifts by 1 and gives 2. In "abc", s[3] reads
// the terminating 0 while s[<1] is 'c', 99. A range assignment of equal length changes the shared
// array; one of another length gives the variable a new array.
TEST_F(InterpLpc, ExpressionsAndStatements) {
  const lpc_case cases[] = {
      {"return 2147483647 + 1;", "-2147483648"},
      {"int x = -2147483647 - 1; return x / -1;", "-2147483648"},
      {"int x = -2147483647 - 1; return x % -1;", "0"},
      {"return -5 / 2;", "-2"},
      {"return -5 % 2;", "-1"},
      {"return 5 / 2.0;", "2.5f"},
      {"return \"a\" + 1;", "\"a1\""},
      {"return 1 + \"a\";", "\"1a\""},
      {"return ({ \"\" + 0, \"x\" + 9, 10 + \"\", \"\" + 999999999, \"\" + 1000000000 });",
       "({\"0\",\"x9\",\"10\",\"999999999\",\"1000000000\"})"},
      {"return ({ \"x\" + (-2147483647 - 1), -7 + \"y\", \"\" + 2147483647 });",
       "({\"x-2147483648\",\"-7y\",\"2147483647\"})"},
      {"return \"x\" + 1.5;", "\"x1.500000\""},
      {"return 1 << 33;", "2"},
      {"int i = 1; i += 2.7; return i;", "3"},
      {"string s = \"abc\"; return ({ s[3], s[<1], s[1..], s[0..<2] });", "({0,99,\"bc\",\"ab\"})"},
      {"string s = \"abcde\"; return ({ s[1..2], s[3..1], s[-5..1], s[2..100] });",
       "({\"bc\",\"\",\"ab\",\"cde\"})"},
      {"mixed *a = ({ 1, 2, 3 }); mixed *b = a; a[0..1] = ({ 8, 9 }); return b;", "({8,9,3})"},
      {"mixed *a = ({ 1, 2, 3 }); mixed *b = a; a[0..1] = ({ 7 }); return ({ a, b });",
       "({({7,3}),({1,2,3})})"},
      {"mapping m = ([ 1 : 2 ]); mapping n = m; m += ([ 3 : 4 ]); return n;", "([1:2,3:4])"},
      {"mapping m = ([ 1 : 2 ]); mapping n = m; m = m + ([ 3 : 4 ]); return n;", "([1:2])"},
      {"return ({ 1 }) == ({ 1 });", "0"},
      {"string a = \"ab\"; string b = \"a\"; b += \"b\"; return ({ a == b, a != b, a < b + \"c\" "
       "});",
       "({1,0,1})"},
      {"mixed a = ({ 1 }); return a == a;", "1"},
      {"return ({ 1.0 && 0, 0.0 || 5 });", "({0,0f})"},
      {"int s; for (int i = 0; i < 10; i++) s += i; return s;", "45"},
      {"int n = 5, c; while (n--) c++; return ({ c, n });", "({5,-1})"},
      {"mixed r = ({}); foreach (int c in \"ab\") r += ({ c }); return r;", "({97,98})"},
      {"int s; foreach (int x in ({ 1, 2, 3 })) { if (x == 3) break; s += x; } return s;", "3"},
      {"mapping m = ([ \"a\" : 1, \"b\" : 2 ]); int s; foreach (string k, int v in m) s += v; "
       "return s;",
       "3"},
      {"switch (4) { case 3..5: return \"mid\"; case 9: return \"nine\"; } return \"none\";",
       "\"mid\""},
      {"switch (5) { case 3..5: return \"mid\"; default: return \"d\"; }", "\"mid\""},
      {"switch (6) { case 3..5: return \"mid\"; default: return \"d\"; }", "\"d\""},
      {"string s = \"pe\"; s += \"ar\"; switch (s) { case \"pear\": return 1; case \"apple\": "
       "return 2; } return 0;",
       "1"},
      {"switch (\"no such text\" + \"!\") { case \"pear\": return 1; default: return -1; }", "-1"},
      {"return catch(error(\"x\"));", "\"*x\n\""},
      {"return catch(error(\"x\\n\"));", "\"*x\n\""},
      {"return catch(throw(({ 1, 2 })));", "({1,2})"},
      {"int y = 0; return catch(y = 1 / y);", "\"*Division by zero\n\""},
      {"int x = 1, y = 0; return catch(x / y);", "\"*Division by zero\n\""},
      {"mixed *a = ({}); return catch(a[3]);", "\"*Array index out of bounds.\n\""},
      {"int y = 0; return catch(-(1 / y));", "\"*Division by zero\n\""},
      {"return catch(1);", "0"},
      {"int x = 1; catch { x = 2; error(\"e\"); }; return x;", "2"},
  };
  // The cases do not share a program: every body is wrapped in its own run(), compiled, called
  // once and thrown away, so variables and strings of one case cannot reach the next.
  for (const auto &c : cases) {
    std::string src = std::string("mixed run() { ") + c.body + " }\n";
    // This has to be an ASSERT: when compilation fails obj_ is not set up, and run() would
    // dereference it.
    ASSERT_TRUE(compile(src)) << src;
    EXPECT_EQ(run("run"), c.want) << c.body;
    // The object goes first because it points into the program. Clearing prog_ afterwards matters
    // on the last round, since TearDown frees whatever prog_ still holds and would otherwise free
    // it a second time.
    obj_.reset();
    free_prog(prog_, 1);
    prog_ = nullptr;
  }
}

// A string built by += keeps spare room, which the string statistics do not
// count: after the run the counters grow by exactly the two strings the
// globals hold.  A string another variable shares is copied, never changed.
TEST_F(InterpLpc, AppendedStringsAreCountedByTheirLength) {
  // The loop appends three characters 200 times, so t and keep have 600. Appending "!" while t
  // shares the text must copy it, giving other 601 characters and leaving keep ending in '9' (57).
  // Doubling t gives 1200, and t[597..602] spans the seam: the last "ab9" followed by the first
  // "ab0".
  ASSERT_TRUE(compile(
      "string keep, other;\n"
      "mixed run() {\n"
      "  string s = \"\", t;\n"
      "  for (int i = 0; i < 200; i++) s += \"ab\" + (i % 10);\n"
      "  t = s;\n"
      "  s += \"!\";\n"
      "  keep = t;\n"
      "  other = s;\n"
      "  t += t;\n"
      "  return ({ strlen(keep), strlen(other), keep[<1], other[<1], strlen(t), t[597..602] });\n"
      "}\n"));
  // The counters are read after compiling, so the strings that belong to the program itself are
  // already included and only what the run adds shows up in the differences.
  int distinct = num_distinct_strings, bytes = bytes_distinct_strings;
  int refs = allocd_strings, ref_bytes = allocd_bytes;
  EXPECT_EQ(run("run"), "({600,601,57,33,1200,\"ab9ab0\"})");
  // By now the locals and the returned array are gone, which leaves keep and other. Their lengths
  // of 600 and 601 count with the terminating byte as 601 and 602. One variable holds each string,
  // so the counters of references grow by the same amounts as the counters of distinct strings.
  EXPECT_EQ(num_distinct_strings, distinct + 2);
  EXPECT_EQ(bytes_distinct_strings, bytes + 601 + 602);
  EXPECT_EQ(allocd_strings, refs + 2);
  EXPECT_EQ(allocd_bytes, ref_bytes + 601 + 602);
}

// At the maximum string length += stops growing the string, in place or not.
TEST_F(InterpLpc, AppendsStopAtTheMaximumStringLength) {
  // The limit is a global that outlives the test, so its old value is kept here and put back as
  // soon as the run is over.
  int saved = max_string_length;
  max_string_length = 100;
  // Fifty appends of "abc" would make 150 characters. After 33 of them the string has 99, and the
  // next one is cut to its 'a' (97), which fills it to 100. The later appends of "x", of s itself
  // and of 7 then change nothing, which is why the last characters stay 97 and keep still equals
  // s.
  ASSERT_TRUE(
      compile("string keep;\n"
              "mixed run() {\n"
              "  string s = \"\", t;\n"
              "  for (int i = 0; i < 50; i++) s += \"abc\";\n"
              "  t = s;\n"
              "  t += \"x\";\n"
              "  s += s;\n"
              "  keep = s;\n"
              "  s += 7;\n"
              "  return ({ strlen(keep), strlen(s), strlen(t), s[<1], t[<1], keep == s });\n"
              "}\n"));
  int bytes = bytes_distinct_strings, ref_bytes = allocd_bytes;
  std::string got = run("run");
  max_string_length = saved;
  EXPECT_EQ(got, "({100,100,100,97,97,1})");
  // Only the string in keep survives the run: 100 characters and the terminating byte.
  EXPECT_EQ(bytes_distinct_strings, bytes + 101);
  EXPECT_EQ(allocd_bytes, ref_bytes + 101);
}

// A missing argument arrives as undefined, and a rest parameter collects what is left into an
// array, which is empty when nothing is left. A static function can be reached by call_other() on
// the object itself, while a missing one yields undefined. origin() says "driver" because the
// harness applies functions with CALLER_DRIVER.
TEST_F(InterpLpc, CallsArgumentsAndVarargs) {
  ASSERT_TRUE(
      compile("mixed two(mixed a, mixed b) { return ({ undefinedp(a), undefinedp(b) }); }\n"
              "varargs mixed rest(mixed a, mixed *r...) { return ({ a, r }); }\n"
              "mixed one(mixed a) { return a; }\n"
              "mixed t1() { return call_other(this_object(), \"two\", 1); }\n"
              "mixed t2() { return rest(1); }\n"
              "mixed t3() { return rest(1, 2, 3); }\n"
              "mixed t4() { mixed *x = ({ 5, 6 }); return rest(4, x...); }\n"
              "mixed t5() { return call_other(this_object(), \"one\", 7); }\n"
              "static mixed hidden() { return 1; }\n"
              "mixed t6() { return call_other(this_object(), \"hidden\"); }\n"
              "mixed t7() { return call_other(this_object(), \"missing\"); }\n"
              "mixed t8() { return origin(); }\n"));
  EXPECT_EQ(run("t1"), "({0,1})");
  EXPECT_EQ(run("t2"), "({1,({})})");
  EXPECT_EQ(run("t3"), "({1,({2,3})})");
  EXPECT_EQ(run("t4"), "({4,({5,6})})");
  EXPECT_EQ(run("t5"), "7");
  EXPECT_EQ(run("t6"), "1");
  EXPECT_EQ(run("t7"), "undef");
  EXPECT_EQ(run("t8"), "\"driver\"");
  // Arguments are pushed in parameter order before run() and are used up by the call. The two
  // extra ones must be removed as well, or the stack check in TearDown fails.
  push_number(1);
  push_number(2);
  push_number(3);
  EXPECT_EQ(run("one", 3), "1") << "extra arguments are dropped";
}

// Covers what catch() holds and what passes through it: ordinary errors stop at the catch, while
// an exhausted budget and too deep recursion end the whole call with a message of their own.
TEST_F(InterpLpc, ErrorsBudgetAndRecursion) {
  ASSERT_TRUE(compile(
      "int depth(int n) { return n ? depth(n - 1) : 0; }\n"
      "mixed inner(int x) { if (x) error(\"deep\"); return 1; }\n"
      "mixed middle(int x) { return inner(x) + 1; }\n"
      "mixed outer(int x) { int y = 10; mixed r = catch(y = middle(x) + y); return ({ r, y }); }\n"
      "mixed spin() { while (1) ; }\n"
      "mixed caught_spin() { return catch(spin()); }\n"
      "mixed recurse() { return recurse(); }\n"
      "mixed caught_recurse() { return catch(recurse()); }\n"
      "mixed thrower() { throw(1); }\n"));
  push_number(1);
  // The error leaves inner() before the assignment to y is reached, so y is still 10 when catch()
  // returns the text.
  EXPECT_EQ(run("outer", 1), "({\"*deep\n\",10})");
  push_number(0);
  // Without the error inner() gives 1 and middle() gives 2, so y becomes 2 + 10 = 12 and catch()
  // returns 0.
  EXPECT_EQ(run("outer", 1), "({0,12})");
  // A small budget ends the endless loop quickly. eval_cost is filled from max_cost again before
  // the next call because spin has used it up.
  max_cost = 10000;
  eval_cost = max_cost;
  EXPECT_EQ(run("spin"), "*Too long evaluation. Execution aborted.\n");
  eval_cost = max_cost;
  EXPECT_EQ(run("caught_spin"), "*Can't catch eval cost too big error.\n");
  // The large budget comes back here so that recurse() runs into the depth limit before it runs
  // out of cost.
  max_cost = 1000000;
  eval_cost = max_cost;
  EXPECT_EQ(run("recurse"), "*Too deep recursion.\n");
  EXPECT_EQ(run("caught_recurse"), "*Can't catch too deep recursion error.\n");
  // depth(99) nests 100 calls, down to n = 0, and that must still fit under the recursion limit
  // that recurse() exceeds.
  push_number(99);
  EXPECT_EQ(run("depth", 1), "0");
  EXPECT_EQ(run("thrower"), "*Throw with no catch.\n");
}

TEST_F(InterpLpc, ErrorEfunTextLimit) {
  // The text keeps at most 2045 characters, then gets its one newline.
  ASSERT_TRUE(
      compile("string xs(int n) { string s = \"\"; while (n--) s += \"x\"; return s; }\n"
              "void raise(int n, int nl) { error(xs(n) + (nl ? \"\\n\" : \"\")); }\n"));
  // n is the number of x characters raised, newline says whether the source adds its own "\n", and
  // kept is how many x characters survive. With {5, 1, 5} the text must still end in one newline,
  // not two; with {2046, 1, 2045} one x is cut off along with the given newline, which is then
  // supplied again.
  const struct {
    int n, newline, kept;
  } cases[] = {{0, 0, 0},       {5, 1, 5},       {2045, 1, 2045},
               {2045, 0, 2045}, {2046, 1, 2045}, {3000, 0, 2045}};
  for (const auto &c : cases) {
    push_number(c.n);
    push_number(c.newline);
    EXPECT_EQ(run("raise", 2), "*" + std::string(c.kept, 'x') + "\n") << c.n << "/" << c.newline;
  }
}

}  // namespace

namespace {

TEST_F(InterpLpc, ErrorLocationsComeFromTheLineTable) {
  ASSERT_TRUE(
      compile("int a;\n"
              "mixed f(int x) {\n"
              "  a = x;\n"
              "  return 10 / x;\n"
              "}\n"
              "mixed g() {\n"
              "  return f(0);\n"
              "}\n"));
  // The trace is written to stderr, so capturing has to start before the call; the returned text
  // holds only the message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("g"), "*Division by zero\n");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("program: /case.c, object: /case, file: /case.c:4\n"), std::string::npos)
      << log;
  // An outer frame is reported at the line of its pending call, not at the line of the error.
  // Function names are padded to 15 columns and program and object names to 20, so the spaces in
  // these strings count.
  EXPECT_NE(
      log.find("'              g' in '              case.c' ('                case') /case.c:7\n"),
      std::string::npos)
      << log;
  EXPECT_NE(
      log.find("'              f' in '              case.c' ('                case') /case.c:4\n"
               "arguments were (0)\n"),
      std::string::npos)
      << log;
}

// A call through a functional is a frame of its own in both traces, with the
// pointer's arguments; the catch frame and the fake frame of evaluate() show
// none.
TEST_F(InterpLpc, FunctionalFramesShowTheirArguments) {
  ASSERT_TRUE(compile(
      "mapping last;\n"
      "void error_handler(mapping m, int caught) { last = m; }\n"
      "mixed f(int x) { return 10 / x; }\n"
      "mixed g() { return evaluate((: f($1) :), 0); }\n"
      "mixed h() {\n"
      "  mixed *r = ({});\n"
      "  catch(evaluate((: f($1) :), 0));\n"
      "  foreach (mapping fr in last[\"trace\"]) r += ({ fr[\"function\"], fr[\"arguments\"] });\n"
      "  return r;\n"
      "}\n"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("g"), "*Division by zero\n");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find("arguments were ()\n"
               "'     <function>' in '                    ' ('                case') \n"
               "'     <function>' in '              case.c' ('                case') /case.c:4\n"
               "arguments were (0)\n"
               "'              f' in '              case.c' ('                case') /case.c:3\n"
               "arguments were (0)\n"),
      std::string::npos)
      << log;

  // With the test object as the master, its error_handler() receives the error as a mapping and
  // stores it in last, where h() reads the trace after the catch. The result lists function and
  // arguments in pairs, with undef for the catch frame and for the frame of evaluate().
  master_ob = &obj_->ob;
  EXPECT_EQ(run("h"),
            "({\"h\",({}),\"CATCH\",undef,\"<function>\",undef,\"<function>\",({0}),\"f\",({0})})");
  // The pointer must be cleared here, as TearDown destroys the object it refers to.
  master_ob = nullptr;
}

}  // namespace
