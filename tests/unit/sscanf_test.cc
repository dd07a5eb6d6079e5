// sscanf as LPC code uses it: sources compiled by the real compiler, so the
// instruction's result slots and the assignments after it are covered too.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/lex.h"
#include "interp_harness.h"
#include "interpreter/sscanf.h"

using namespace interp_test;

namespace {

// Runs sscanf through small LPC functions, most of them built from table rows, calls each by name
// and compares the printed result with an expected text. Errors are caught inside the LPC code, so
// they come back as strings and are checked the same way. Source that fails to compile ends its
// test before anything is called. The last test leaves the compiler out and hands inter_sscanf a
// bare array of slots, which shows where results land and who has to free them.
class Sscanf : public CompiledCaseTest {};

// FormatErrors uses the same shape, but there want holds the text of the error that catch returns,
// without the quotes of the printed form.
struct scan_case {
  const char *args;  // sscanf's arguments in LPC; the variables are a, b and c
  const char *want;  // ({ count, a, b, c }); "-" marks a variable left alone
};

TEST_F(Sscanf, Matching) {
  // A few rows pin down rules that are easy to break. "a b" with "%s:%s" counts 0, because a %s
  // whose literal is missing stores nothing, while "abc" with "%s%d" counts 1 and a takes the
  // whole text. "50" with "%d%%" keeps its 1 although the literal fails afterwards. "12 34" with
  // "%d", a, b counts 2, since the leftover " 34" goes to b and is counted too.
  const std::vector<scan_case> cases = {
      {R"~("10 apples", "%d %s", a, b)~", R"~(({2,10,"apples","-"}))~"},
      {R"~("abc123", "%s%d", a, b)~", R"~(({2,"abc",123,"-"}))~"},
      {R"~("abc", "%s%d", a, b)~", R"~(({1,"abc","-","-"}))~"},
      {R"~("key=value", "%s=%s", a, b)~", R"~(({2,"key","value","-"}))~"},
      {R"~("x", "%d", a)~", R"~(({0,"-","-","-"}))~"},
      {R"~("hello world", "hello", a)~", R"~(({1," world","-","-"}))~"},
      {R"~("12", "%*d%d", a)~", R"~(({1,"-","-","-"}))~"},
      {R"~("1.5e3", "%f", a)~", R"~(({1,1.5f,"-","-"}))~"},
      {R"~("ab12", "%(a+)%s", a, b)~", R"~(({2,"a","b12","-"}))~"},
      // Integers: white space, signs, bases, 32-bit wrap-around.
      {R"~("  -42", "%d", a)~", R"~(({1,-42,"-","-"}))~"},
      {R"~("+7x", "%dx", a)~", R"~(({1,7,"-","-"}))~"},
      {R"~("0x1F ff -10", "%x %x %x", a, b, c)~", R"~(({3,31,255,-16}))~"},
      {R"~("4294967297", "%d", a)~", R"~(({1,1,"-","-"}))~"},
      {R"~("-", "%d", a)~", R"~(({0,"-","-","-"}))~"},
      // Floats: one point, no exponent, at least one digit.
      {R"~("3.25 .5 -.5", "%f %f %f", a, b, c)~", R"~(({3,3.25f,0.5f,-0.5f}))~"},
      {R"~("1.2.3", "%f%s", a, b)~", R"~(({2,1.2f,".3","-"}))~"},
      {R"~(".", "%f", a)~", R"~(({0,"-","-","-"}))~"},
      {R"~("price 3.5 dollars", "price %f%s", a, b)~", R"~(({2,3.5f," dollars","-"}))~"},
      // Literals and %%.
      {R"~("ab", "a%s", a)~", R"~(({1,"b","-","-"}))~"},
      {R"~("abc", "x%s", a)~", R"~(({0,"-","-","-"}))~"},
      {R"~("50%", "%d%%", a)~", R"~(({1,50,"-","-"}))~"},
      {R"~("50", "%d%%", a)~", R"~(({1,50,"-","-"}))~"},
      {R"~("key=val;rest", "%s=%s;", a, b)~", R"~(({2,"key","val","-"}))~"},
      {R"~("a-b-c", "%s-%s", a, b)~", R"~(({2,"a","b-c","-"}))~"},
      {R"~("a b", "%s:%s", a, b)~", R"~(({0,"-","-","-"}))~"},
      // What ends a %s that a conversion follows.
      {R"~("ab%cd", "%s%%%s", a, b)~", R"~(({3,"ab","cd","-"}))~"},
      {R"~("abc", "%s%%", a)~", R"~(({1,"abc","-","-"}))~"},
      {R"~("v12.5", "%s%f", a, b)~", R"~(({2,"v",12.5f,"-"}))~"},
      {R"~("a.5", "%s%f", a, b)~", R"~(({2,"a",0.5f,"-"}))~"},
      {R"~("abc-12", "%s%d", a, b)~", R"~(({2,"abc-",12,"-"}))~"},
      {R"~("12", "%s%d", a, b)~", R"~(({2,"",12,"-"}))~"},
      {R"~("id0x1f", "%s%x", a, b)~", R"~(({2,"id",31,"-"}))~"},
      {R"~("abc 12", "%s%x", a, b)~", R"~(({1,"abc 12","-","-"}))~"},
      {R"~("a0b0x", "%s%x", a, b)~", R"~(({1,"a0b0x","-","-"}))~"},
      {R"~("abc", "%s%(b+)", a, b)~", R"~(({2,"a","b","-"}))~"},
      {R"~("abc", "%s%(z)", a, b)~", R"~(({1,"abc","-","-"}))~"},
      {R"~("abbc!", "%s%(b+)%s", a, b, c)~", R"~(({3,"a","bb","c!"}))~"},
      {R"~("abc", "%*s%*(b)%s", a)~", R"~(({3,"c","-","-"}))~"},
      // Patterns at the cursor.
      {R"~("abc", "%(b)", a)~", R"~(({0,"-","-","-"}))~"},
      {R"~("abc", "%*(a)%s", a)~", R"~(({2,"bc","-","-"}))~"},
      {R"~("(x)", "%(\\(x\\))", a)~", R"~(({1,"(x)","-","-"}))~"},
      // Skipped conversions count but store nothing.
      {R"~("abc", "%*s")~", R"~(({1,"-","-","-"}))~"},
      {R"~("1 2 3", "%*d %d %*d", a)~", R"~(({3,2,"-","-"}))~"},
      {R"~("k=v", "%*s=%s", a)~", R"~(({2,"v","-","-"}))~"},
      // The end: the rest of the subject fills a variable still free.
      {R"~("abc", "%s", a, b)~", R"~(({1,"abc","-","-"}))~"},
      {R"~("12 34", "%d", a, b)~", R"~(({2,12," 34","-"}))~"},
      {R"~("12 34", "%d", a)~", R"~(({1,12,"-","-"}))~"},
      {R"~("", "%d", a)~", R"~(({0,"-","-","-"}))~"},
      {R"~("", "%s", a)~", R"~(({1,"","-","-"}))~"},
      {R"~("", "", a)~", R"~(({0,"-","-","-"}))~"},
      {R"~("x", "", a)~", R"~(({1,"x","-","-"}))~"},
  };
  std::string src;
  // Row i becomes function case<i>, so rows can be inserted or moved freely. sscanf stands first
  // in the returned array, so a, b and c are read after it has assigned them; the "-" they start
  // with shows up wherever nothing was stored.
  for (size_t i = 0; i < cases.size(); ++i)
    src += "mixed case" + std::to_string(i) + "() { mixed a = \"-\", b = \"-\", c = \"-\"; " +
           "return ({ sscanf(" + cases[i].args + "), a, b, c }); }\n";
  ASSERT_TRUE(compile(src)) << src;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string fname = "case" + std::to_string(i);
    // Comparing printed text also checks the type: 12 is an integer, "12" would be a string, and
    // 1.5f is a float.
    EXPECT_EQ(call(&obj_->ob, fname.c_str(), 0), cases[i].want) << cases[i].args;
  }
}

TEST_F(Sscanf, FormatErrors) {
  // Messages are matched to the letter because the wording depends on where the mistake is met.
  // "%(ab" at the cursor gives "format: '", but behind a %s it gives "format : '"; a lone %
  // "cannot end" the format, but after %s it "can't". The rows with ({ 1 })[0] and ({ 2 })[0] pass
  // a number that is reported when the code runs.
  const std::vector<scan_case> cases = {
      {R"~("x", "%", a)~", "*Format string cannot end in '%' in sscanf()\n"},
      {R"~("x", "x%*", a)~", "*Format string cannot end in '%' in sscanf()\n"},
      {R"~("x", "%d")~", "*Too few arguments to sscanf()\n"},
      {R"~("1 2", "%d %d", a)~", "*Too few arguments to sscanf()\n"},
      {R"~("a1", "%s%d", a)~", "*Too few arguments to sscanf().\n"},
      {R"~("x", "%q", a)~", "*Bad type : '%q' in sscanf() format string\n"},
      {R"~("x", "%s%q", a, b)~", "*Bad type : '%q' in sscanf() format string\n"},
      {R"~("x", "%(ab", a)~", "*Bad regexp format: '%(ab' in sscanf format string\n"},
      {R"~("x", "%(a\\)", a)~", "*Bad regexp format: '%(a\\)' in sscanf format string\n"},
      {R"~("x", "%s%(ab", a, b)~", "*Bad regexp format : '%(ab' in sscanf format string\n"},
      {R"~("x", "%s%s", a, b)~", "*Illegal to have 2 adjacent %s's in format string in sscanf()\n"},
      {R"~("x", "%s%", a)~", "*Format string can't end in '%'.\n"},
      {R"~(({ 1 })[0], "%d", a)~", "*Bad argument 1 to sscanf\nExpected: string Got: 1.\n"},
      {R"~("1", ({ 2 })[0], a)~", "*Bad argument 2 to sscanf\nExpected: string Got: 2.\n"},
  };
  std::string src;
  for (size_t i = 0; i < cases.size(); ++i)
    src += "mixed case" + std::to_string(i) + "() { mixed a = \"-\", b = \"-\", c = \"-\"; " +
           "mixed r = catch(sscanf(" + cases[i].args + ")); return r; }\n";
  ASSERT_TRUE(compile(src)) << src;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string fname = "case" + std::to_string(i);
    // A string prints inside double quotes, so they are added here rather than in each row.
    EXPECT_EQ(call(&obj_->ob, fname.c_str(), 0), std::string("\"") + cases[i].want + "\"")
        << cases[i].args;
  }
}

TEST_F(Sscanf, PatternThatDoesNotCompileIsAnError) {
  ASSERT_TRUE(compile("mixed t() { mixed a; return catch(sscanf(\"x\", \"%([)\", a)); }\n"));
  std::string r = call(&obj_->ob, "t", 0);
  // Without an error, catch returns 0, which prints as a single character and fails here.
  ASSERT_GE(r.size(), 3u);
  // The opening quote and the star mark a caught error; the wording after them is left open.
  EXPECT_EQ(r.substr(0, 2), "\"*") << r;
}

// Stacked repetitions are refused when the pattern is compiled; a pattern
// whose matching would take exponential time is stopped by the step limit;
// ordinary ones still run.
TEST_F(Sscanf, PatternsWhoseCostWouldExplodeAreStopped) {
  // No match exists, because c separates the a's from the b, but a backtracking matcher learns
  // this only by trying the splits. 40 letters can be cut into non-empty groups in 2^39 ways, so
  // without a limit the test would not end in reasonable time.
  std::string run_of_a(40, 'a');  // then "cb": the b passes the required-literal check
  ASSERT_TRUE(compile(
      "mixed plus() { mixed a; return catch(sscanf(\"aa\", \"%(a" + std::string(40, '+') +
      ")\", a)); }\n"
      "mixed question() { mixed a; return catch(sscanf(\"aa\", \"%(a" +
      std::string(60, '?') +
      ")\", a)); }\n"
      "mixed nested() { mixed a; return catch(sscanf(\"" +
      run_of_a +
      "cb\", \"%(((a+)+)+b)\", a)); }\n"
      "mixed after_s() { mixed a, b; return catch(sscanf(\"x" +
      run_of_a +
      "cb\", \"%s%((a+)+b)\", a, b)); }\n"
      "mixed fine() { mixed a; int n = sscanf(\"aab\", \"%((a+)+[b]+)\", a); return ({ n, a }); }\n"
      // A fuzzed format: a literal, "*", then a run of "+" with two other
      // bytes in it.
      "mixed fuzzed() { mixed a; return catch(sscanf(\"777b,\", "
      "\"%(777b,*++++++++++++++++\\341++++++++++++%++++++++)\", a)); }\n"));
  EXPECT_EQ(call(&obj_->ob, "plus", 0), "\"*nested *?+\n\"");
  EXPECT_EQ(call(&obj_->ob, "question", 0), "\"*nested *?+\n\"");
  // Here the pattern itself compiles, so the error comes from the matching. It has to reach catch
  // like other errors, and the calls after it must still work.
  EXPECT_EQ(call(&obj_->ob, "nested", 0),
            "\"*pattern too complex to match (step limit reached)\n\"");
  EXPECT_EQ(call(&obj_->ob, "after_s", 0),
            "\"*pattern too complex to match (step limit reached)\n\"");
  // The control case: a repeated group that contains a repetition is allowed, as long as the
  // operators are not stacked directly on each other.
  EXPECT_EQ(call(&obj_->ob, "fine", 0), "({1,\"aab\"})");
  EXPECT_EQ(call(&obj_->ob, "fuzzed", 0), "\"*nested *?+\n\"");
}

TEST_F(Sscanf, ResultsGoThroughAnyLvalue) {
  ASSERT_TRUE(
      compile("mixed g;\n"
              "mixed arr() { mixed *x = ({ 0, 0, 9 }); int n = sscanf(\"4 5\", \"%d %d\", x[0], "
              "x[<2]); return ({ n, x }); }\n"
              "mixed map() { mapping m = ([ ]); sscanf(\"k v\", \"%s %s\", m[\"a\"], m[\"b\"]); "
              "return m; }\n"
              "mixed glob() { int n = sscanf(\"7\", \"%d\", g); return ({ n, g }); }\n"
              "mixed partial() { string a = \"old\"; int b = 1; int n = sscanf(\"x\", \"%s%d\", a, "
              "b); return ({ n, a, b }); }\n"
              "mixed value() { int n; return sscanf(\"1 2\", \"%d %d\", n, n) + n; }\n"));
  // x[<2] counts from the end, so in an array of three it is x[1]; the 9 behind it must survive.
  EXPECT_EQ(call(&obj_->ob, "arr", 0), "({2,({4,5,9})})");
  EXPECT_EQ(call(&obj_->ob, "map", 0), R"~((["a":"k","b":"v"]))~");
  EXPECT_EQ(call(&obj_->ob, "glob", 0), "({1,7})");
  // %s takes "x" and %d finds nothing, so the count is 1 and b keeps its old 1.
  EXPECT_EQ(call(&obj_->ob, "partial", 0), R"~(({1,"x",1}))~");
  // Both conversions write to n, the second one last, so n ends as 2; added to the count of 2 this
  // gives 4. Assigning in the opposite order would give 3.
  EXPECT_EQ(call(&obj_->ob, "value", 0), "4");
  // The function glob left 7 in g, the program's one global and so variable 0. It is released and
  // put back to const0, so the object keeps no value from this test.
  free_svalue(&obj_->vars[0]);
  obj_->vars[0] = const0;
}

}  // namespace

namespace {

// The matcher alone: slots filled from the top down, strings malloced, the
// slots of variables without a match left invalid.
TEST_F(Sscanf, SlotsFilledTopDown) {
  svalue slot[3];
  // Marking the slots first makes an untouched one recognisable after the call.
  for (auto &s : slot) s.type = SV_INVALID;
  // Subject and format point at string literals, hence STR_CONSTANT: their text must not be freed.
  svalue subject = {SV_STRING, STR_CONSTANT, {0}};
  subject.u.string = const_cast<char *>("ab 12 3.5");
  svalue format = {SV_STRING, STR_CONSTANT, {0}};
  format.u.string = const_cast<char *>("%s %d");
  // The call gets the highest slot and the number of variables. "ab" goes to slot[2], 12 to
  // slot[1], and the rest " 3.5" to slot[0], which makes the count 3.
  EXPECT_EQ(inter_sscanf(&slot[2], &subject, &format, 3), 3);
  EXPECT_EQ(slot[2].type, SV_STRING);
  EXPECT_EQ(slot[2].subtype, STR_MALLOC);
  EXPECT_STREQ(slot[2].u.string, "ab");
  EXPECT_EQ(slot[1].type, SV_INT);
  EXPECT_EQ(slot[1].u.number, 12);
  EXPECT_EQ(slot[0].type, SV_STRING);
  EXPECT_STREQ(slot[0].u.string, " 3.5");
  for (auto &s : slot) free_svalue(&s);

  // The slots were just freed, so they must be marked again before they are reused.
  for (auto &s : slot) s.type = SV_INVALID;
  subject.u.string = const_cast<char *>("ab x");
  // With two variables, slot[0] is outside the range the call may write to. %d fails at "x", which
  // leaves slot[1] unset as well.
  EXPECT_EQ(inter_sscanf(&slot[2], &subject, &format, 2), 1);
  EXPECT_STREQ(slot[2].u.string, "ab");
  EXPECT_EQ(slot[1].type, SV_INVALID);
  EXPECT_EQ(slot[0].type, SV_INVALID) << "below the receiving slots nothing is written";
  free_svalue(&slot[2]);
}

}  // namespace
