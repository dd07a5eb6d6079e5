// Numbers joined to strings by + and += read exactly as "%d" prints them,
// at the ends of the int range too.
#include <climits>
#include <cstdio>

#include "interp_harness.h"

namespace {

class StringNumber : public interp_test::CompiledCaseTest {};

std::string printed(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", n);
  return buf;
}

TEST_F(StringNumber, IntsReadAsDecimal) {
  const long long values[] = {0,  1,   9,         10,         99,      100,         -1,
                              -9, -10, 123456789, 1000000000, INT_MAX, INT_MIN + 1, INT_MIN};
  for (long long v : values) {
    // INT_MIN is written as an expression: its literal does not fit.
    std::string lit = v == INT_MIN ? "(-2147483647 - 1)" : "(" + printed(v) + ")";
    std::string want = "\"<" + printed(v) + ">\"";
    EXPECT_EQ(run_source("string run() { return \"<\" + " + lit + " + \">\"; }"), want) << v;
    EXPECT_EQ(run_source("string run() { return " + lit + " + \">\"; }"), "\"" + printed(v) + ">\"")
        << v;
    EXPECT_EQ(run_source("string run() { string s = \"<\"; s += " + lit + "; return s + \">\"; }"),
              want)
        << v;
  }
}

TEST_F(StringNumber, FloatsKeepTheirSixDecimals) {
  EXPECT_EQ(run_source("string run() { return \"x\" + 1.5; }"), "\"x1.500000\"");
  EXPECT_EQ(run_source("string run() { return -0.25 + \"x\"; }"), "\"-0.250000x\"");
}

}  // namespace
