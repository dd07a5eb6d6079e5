// The evaluator's inline shortcuts against its general paths: the same
// programs run at every budget from 1 up to past what they need, once with
// the shortcuts and once without, must give the same result or error, the
// same error trace, the same eval_cost() readings and the same budget left.

#include "interp_harness.h"

using namespace interp_test;

namespace {

class InterpShortcuts : public CompiledCaseTest {
 protected:
  void TearDown() override {
    eval_shortcuts = true;
    max_cost = 1000000;
    CompiledCaseTest::TearDown();
  }

  // What one run at one budget shows.
  std::string observe(int budget, bool shortcuts) {
    eval_shortcuts = shortcuts;
    max_cost = budget;
    eval_cost = budget;
    testing::internal::CaptureStderr();
    std::string out = run("run");
    std::string log = testing::internal::GetCapturedStderr();
    return out + "\n--- budget left " + std::to_string(eval_cost) + "\n" + log;
  }
};

TEST_F(InterpShortcuts, SameResultsAtEveryBudget) {
  const char *const programs[] = {
      // int keys: reads of present and missing entries, stores, compound
      // assignment and increments through the entry lvalue, deletion
      "mixed run() {\n"
      "  mapping m = ([]); int s; mixed *r = ({});\n"
      "  for (int i = 0; i < 40; i++) m[i * 3] = i;\n"
      "  for (int i = 0; i < 130; i++) s += m[i];\n"
      "  r += ({ undefinedp(m[1]), undefinedp(m[3]), eval_cost() });\n"
      "  m[3] += 5; m[6]++; m[7]--; m[8] += 2;\n"
      "  map_delete(m, 9);\n"
      "  r += ({ m[3], m[6], m[7], m[8], m[9], sizeof(m), s, eval_cost() });\n"
      "  return r;\n"
      "}\n",
      // shared and malloced string keys, nested mappings, float keys that
      // equal int keys, other kinds of key (the texts built at run time
      // are constants of the program too, so that their shared copies, and
      // with them the order of the keys, stay the same from run to run)
      "string *texts() { return ({ \"k0\", \"k1\", \"k2\", \"k3\", \"k4\", \"k5\", \"k6\" }); }\n"
      "mixed run() {\n"
      "  mapping m = ([ \"a\" : 1, \"b\" : 2 ]); mapping n = ([]); int s;\n"
      "  string *k = ({ \"a\", \"b\", \"c\" });\n"
      "  for (int i = 0; i < 30; i++) {\n"
      "    string t = \"k\" + (i % 7);\n"
      "    m[t] = i; s += m[t] + m[\"k\" + (i % 5)] + m[k[i % 3]];\n"
      "    n[k[i % 3]] = ([ i : t ]); n[k[i % 3]][i + 1] = t;\n"
      "  }\n"
      "  m[0] = 10; m[1.0] = 11;\n"
      "  return ({ s, m[\"a\"], m[\"k3\"], m[0.0], m[1], n[\"b\"][28], n[\"c\"][30],\n"
      "           m[({})], m[\"zz\"], keys(m), values(n), eval_cost() });\n"
      "}\n",
      // errors inside the shortcut paths' neighbours: indexing 0, a string
      // key into an array, a missing entry's value indexed
      "mixed run() {\n"
      "  mapping m = ([ 1 : ({ 1, 2 }) ]); mixed z, a = ({ 1 });\n"
      "  mixed r = ({ catch(z[1]), catch(a[\"a\"]), catch(m[2][0]), m[1][1] });\n"
      "  for (int i = 0; i < 20; i++) m[i % 4] = ([ \"x\" : i ]);\n"
      "  return r + ({ m[3][\"x\"], eval_cost(), m[9][\"x\"] });\n"
      "}\n",
  };
  for (const char *src : programs) {
    ASSERT_TRUE(compile(src)) << src;
    // The budget the program needs, found with the shortcuts off: the
    // smallest one (in steps of 50) that runs it to its end.
    auto ran_out = [&](int b) {
      std::string o = observe(b, false);
      return o.find("Too long evaluation") != std::string::npos ||
             o.find("eval cost too big") != std::string::npos;
    };
    int need = 0;
    for (int b = 1; b < 20000 && !need; b += 50)
      if (!ran_out(b)) need = b;
    ASSERT_GT(need, 0) << src;
    for (int b = 1; b <= need + 60; ++b) {
      std::string plain = observe(b, false);
      std::string fast = observe(b, true);
      ASSERT_EQ(plain, fast) << "budget " << b << "\n" << src;
    }
    EXPECT_FALSE(ran_out(need + 60)) << src;
    obj_.reset();
    free_prog(prog_, 1);
    prog_ = nullptr;
  }
}

}  // namespace
