// The instructions the grammar's trees turn into: conversions, folding and
// the statement rewrites, seen through the disassembly.
#include "grammar_test_support.h"
#include "interpreter/disassembler.h"

namespace {

// One source with the substrings its disassembly must and must not show. The search is plain text
// over the whole listing, so a short entry in `absent`, such as "+", forbids that character
// anywhere in it and not just as an instruction.
struct code_case {
  const char *what;
  const char *source;
  std::vector<const char *> present;  // texts the disassembly contains
  std::vector<const char *> absent;   // texts it must not contain
};

// A rewrite is mostly pinned from both sides: `6 * 7` must show "byte 42" and must not show "*",
// so neither a missing result nor a leftover operator passes. Rows with an empty `absent` list ask
// only that the instruction turns up.
TEST(GrammarCode, TreesBecomeTheExpectedInstructions) {
  const code_case cases[] = {
      {"an int variable assigned to a float one is converted at run time",
       "void f() { int i; float g; g = i; }",
       {"to_float"},
       {}},
      {"a float variable assigned to an int one is converted at run time",
       "void f() { int i; float g; i = g; }",
       {"to_int"},
       {}},
      {"an int constant for a float is converted at compile time",
       "float f() { float g = 1; return g; }",
       {"real"},
       {"to_float"}},
      {"a float constant for an int is truncated at compile time",
       "int f() { int i = 2.7; return i; }",
       {"byte 2"},
       {"to_int", "real"}},
      {"an unchecked function converts too", "f() { int i; float g; g = i; }", {"to_float"}, {}},
      {"constant arithmetic is folded", "int f() { return 6 * 7; }", {"byte 42"}, {"*"}},
      {"x + 0 is x", "int f(int x) { return x + 0; }", {}, {"+"}},
      {"x == 0 is !x", "int f(int x) { return x == 0; }", {"!"}, {"=="}},
      {"a constant index of an array literal is folded",
       "int f() { return ({ 1, 2, 3 })[1]; }",
       {"byte 2"},
       {"aggregate", "index"}},
      {"sizeof of an array literal is folded",
       "int f() { return sizeof(({ 4, 5 })); }",
       {"byte 2"},
       {"aggregate", "sizeof"}},
      {"a for step on a local becomes loop_incr",
       "void f() { for (int i = 0; i < 3; i++) ; }",
       {"loop_incr", "loop_cond_number"},
       {}},
      {"a while test of two locals is fused",
       "void f(int i, int n) { while (i < n) i++; }",
       {"loop_cond_local"},
       {}},
      {"an increment statement is inc(x)", "void f(int i) { i++; }", {"inc(x)"}, {"x++"}},
      {"obj->f() is call_other", "mixed f(object o) { return o->query(1); }", {"call_other"}, {}},
      {"(*f)() is evaluate", "mixed f(function g) { return (*g)(1); }", {"evaluate"}, {}},
      {"an efun default is supplied", "object f() { return this_player(); }", {"this_player"}, {}},
      {"a range to the end by <1",
       "mixed f(string s) { return s[1..<1]; }",
       {"ne_range"},
       {"nr_range"}},
      {"a break in foreach leaves it first",
       "void f(mixed *a) { foreach (mixed x in a) { break; } }",
       {"foreach", "exit_foreach", "next_foreach"},
       {}},
      {"return 0 is a return without a value", "int f() { return 0; }", {"return_zero"}, {}},
  };
  for (const auto &c : cases) {
    grammar_test::setup();
    program *prog = grammar_test::compile_text(c.source);
    // A source that fails to compile gives null, which cannot be disassembled. The ASSERT ends the
    // whole test, so the rows after it are not run.
    ASSERT_NE(prog, nullptr) << c.what << ": " << grammar_test::joined_messages();
    std::string code = disassemble_to_string(prog);
    // The listing is part of the failure text, so a changed instruction name can be read off
    // without running the disassembler by hand.
    for (const char *text : c.present)
      EXPECT_NE(code.find(text), std::string::npos) << c.what << "\n" << code;
    for (const char *text : c.absent)
      EXPECT_EQ(code.find(text), std::string::npos) << c.what << "\n" << code;
    // The listing is already a string of its own, so the program can go before the next row's
    // setup().
    free_prog(prog, 1);
  }
}

}  // namespace
