// Sources the parser accepts whatever their size: chains of a million
// operands, which nest the tree a million levels deep.  The compiler must
// answer each with a program or a compile error, never by exhausting the C
// stack in one of its tree walks.
#include "grammar_test_support.h"

namespace {

using grammar_test::compile_text;
using grammar_test::joined_messages;

constexpr int OPERANDS = 1000000;

// count copies of item joined by sep, a few hundred to a line (a source line
// holds at most 1024 bytes).
std::string chain(const std::string &item, const std::string &sep, int count = OPERANDS) {
  std::string out;
  out.reserve(static_cast<size_t>(count) * (item.size() + sep.size() + 1));
  for (int i = 0; i < count; i++) {
    if (i) out += sep;
    if (i && i % 200 == 0) out += '\n';
    out += item;
  }
  return out;
}

struct deep_case {
  const char *what;
  std::string source;
  const char *message;  // "" when the file compiles
};

TEST(DeepNesting, LongChainsCompileOrFailCleanly) {
  const std::string too_deep = "test.c line 5000: Expression too deeply nested\n";
  const std::vector<deep_case> cases = {
      {"sum as a statement", "void f(int x) { " + chain("x", "+") + "; }\n", too_deep.c_str()},
      {"comparisons as a statement", "void f(int x) { " + chain("x", "==") + "; }\n",
       too_deep.c_str()},
      {"indexing as a statement", "void f(mixed x) { x" + chain("[0]", "") + "; }\n",
       too_deep.c_str()},
      {"conditional with a long branch", "void f(int x) { x ? " + chain("x", "+") + " : 0; }\n",
       too_deep.c_str()},
      {"returned sum", "int f(int x) { return " + chain("x", "+") + "; }\n", too_deep.c_str()},
      {"returned and-chain", "int f(int x) { return " + chain("x", "&&") + "; }\n",
       "test.c line 5000: Program too large: more than 65535 bytes of code\n"},
      {"folded constant sum", "int f() { return " + chain("1", "+") + "; }\n", ""},
      {"comma list as a statement", "void f(int x) { " + chain("x", ",") + "; }\n", ""},
      {"array literal", "mixed f() { return ({ " + chain("1", ",") + " }); }\n",
       "test.c line 5000: Too many elements: 1000000 does not fit in a short operand (at most "
       "65535)\n"},
      {"mapping literal", "mixed f() { return ([ " + chain("1:1", ",", 40000) + " ]); }\n",
       "test.c line 200: Too many elements: 80000 does not fit in a short operand (at most "
       "65535)\n"},
  };
  for (const deep_case &c : cases) {
    SCOPED_TRACE(c.what);
    grammar_test::setup();
    program *prog = compile_text(c.source);
    EXPECT_EQ(prog != nullptr, *c.message == '\0');
    if (prog) free_prog(prog, 1);
    std::string logged = joined_messages();
    if (*c.message) {
      // The first message is the one that matters; later functions may add
      // their own.
      EXPECT_EQ(logged.substr(0, strlen(c.message)), c.message);
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

}  // namespace
