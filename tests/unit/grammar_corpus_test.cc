// Valid LPC covering every grammar rule compiles without a message, and the
// programs it makes hold what the declarations promised.
#include <cstring>

#include "grammar_test_support.h"

namespace {

using grammar_test::compile_text;
using grammar_test::messages;
using grammar_test::read_file;

// Reads one fixture by its bare file name, under the source directory given to the build and not
// the working directory.
std::string fixture(const char *name) {
  return read_file(std::string(TESMO_SOURCE_DIR) + "/tests/unit/grammar/" + name);
}

// A result of 0 counts as found; a negative one means the program does not define the name.
bool defines_function(const program *p, const char *name) {
  return lookup_function_def(p, name) >= 0;
}

// The message list is checked before the pointer, so a fixture that fails prints what the compiler
// said before the ASSERT ends the test. inherit.c is not in the list because it needs other
// programs loaded first; InheritedProgramsAreUsed covers it.
TEST(GrammarCorpus, EveryFixtureCompilesCleanly) {
  const char *const files[] = {"declarations.c", "statements.c", "expressions.c", "room.c",
                               "untyped.c",      "base.c",       "base2.c",       "object.c"};
  for (const char *file : files) {
    grammar_test::setup();
    std::string source = fixture(file);
    // Without this an empty source could go on to the checks below and cover no grammar at all.
    ASSERT_FALSE(source.empty()) << file;
    program *prog = compile_text(source, file);
    EXPECT_TRUE(messages().empty()) << file << ":\n" << grammar_test::joined_messages();
    ASSERT_NE(prog, nullptr) << file;
    EXPECT_GT(prog->code_size, 0) << file;
    free_prog(prog, 1);
  }
}

// The two counts are exact, so a class or global added to declarations.c has to be counted here
// too.
TEST(GrammarCorpus, DeclarationsReachTheProgram) {
  grammar_test::setup();
  program *prog = compile_text(fixture("declarations.c"), "declarations.c");
  ASSERT_NE(prog, nullptr) << grammar_test::joined_messages();
  for (const char *name : {"create", "locked", "prototype_only", "takes_rest", "public_one",
                           "static_one", "array_function", "private_one"})
    EXPECT_TRUE(defines_function(prog, name)) << name;
  EXPECT_EQ(prog->num_classes, 2);
  // a, b, c, s, f, i, m, list, ob, fp, buf, hidden, origin
  EXPECT_EQ(prog->num_variables_defined, 13);
  free_prog(prog, 1);
}

// The three bases are compiled and entered in loaded() before inherit.c, because an inherit of a
// program not loaded ends the parse without a result.
TEST(GrammarCorpus, InheritedProgramsAreUsed) {
  grammar_test::setup();
  program *base = compile_text(fixture("base.c"), "base.c");
  program *base2 = compile_text(fixture("base2.c"), "base2.c");
  ASSERT_NE(base, nullptr) << grammar_test::joined_messages();
  program *object = compile_text(fixture("object.c"), "lib/object.c");
  ASSERT_NE(base2, nullptr) << grammar_test::joined_messages();
  ASSERT_NE(object, nullptr) << grammar_test::joined_messages();
  // Keys are object names: no leading slash and no ".c", even for the program compiled as
  // "lib/object.c".
  grammar_test::loaded()["base"] = base;
  grammar_test::loaded()["base2"] = base2;
  grammar_test::loaded()["lib/object"] = object;
  program *derived = compile_text(fixture("inherit.c"), "inherit.c");
  EXPECT_TRUE(messages().empty()) << grammar_test::joined_messages();
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->num_inherits, 3);
  EXPECT_TRUE(defines_function(derived, "describe"));
  EXPECT_TRUE(defines_function(derived, "twice"));
  // The derived program goes first, then the table is emptied, then the bases are freed, so that
  // loaded() never holds a freed program.
  free_prog(derived, 1);
  grammar_test::loaded().clear();
  free_prog(base, 1);
  free_prog(base2, 1);
  free_prog(object, 1);
}

// A null program with no message is not an ordinary failure: inherit_file then names the object
// that has to be loaded first.
TEST(GrammarCorpus, InheritOfAFileNotLoadedStopsTheParse) {
  grammar_test::setup();
  program *prog = compile_text("inherit \"/std/room\";\nvoid f() { undefined_here = 1; }\n");
  EXPECT_EQ(prog, nullptr);
  // The parse stopped at the inherit: the error after it was never seen.
  EXPECT_TRUE(messages().empty()) << grammar_test::joined_messages();
  ASSERT_NE(inherit_file, nullptr);
  EXPECT_STREQ(inherit_file, "std/room");

  // The name is the object's: no leading '/', no ".c".
  grammar_test::setup();
  EXPECT_EQ(compile_text("inherit \"//lib/none.c\";\n"), nullptr);
  EXPECT_TRUE(messages().empty()) << grammar_test::joined_messages();
  ASSERT_NE(inherit_file, nullptr);
  EXPECT_STREQ(inherit_file, "lib/none");
}

TEST(GrammarCorpus, EfunOverrideAsksTheMaster) {
  struct override_case {
    int answer;
    bool compiles;
  };
  // Of these answers just 0 refuses the override; -1 lets it compile as 1 does.
  const override_case cases[] = {{1, true}, {0, false}, {-1, true}};
  for (const auto &c : cases) {
    grammar_test::setup();
    static int answer;
    static std::string asked;
    // Static locals are initialised once, so both are set again for each row. They carry the
    // answer into the hook and the question out of it, as the lambda captures nothing.
    answer = c.answer;
    asked.clear();
    valid_override_hook = [](const char *file, const char *efun, const char *main_file) {
      asked = std::string(file) + "|" + efun + "|" + main_file;
      return answer;
    };
    program *prog = compile_text("object f() {\nreturn efun::this_object();\n}\n", "d/x.c");
    // The file comes without its ".c" and the main file with it, both with a leading slash that
    // "d/x.c" did not have.
    EXPECT_EQ(asked, "/d/x|this_object|/d/x.c");
    EXPECT_EQ(prog != nullptr, c.compiles) << c.answer;
    if (!c.compiles) {
      EXPECT_EQ(messages(),
                std::vector<std::string>{"d/x.c line 2: Invalid simulated efunction override\n"});
    }
    if (prog) free_prog(prog, 1);
  }
  // The hook is global and would go on answering for later tests.
  valid_override_hook = nullptr;
}

}  // namespace

namespace {

// Every cut of a valid file is a broken file: each must fail or compile
// cleanly, never crash or leave state behind for the next compilation.
TEST(GrammarCorpus, TruncatedSourcesFailCleanly) {
  for (const char *file : {"expressions.c", "statements.c", "declarations.c"}) {
    std::string source = fixture(file);
    ASSERT_FALSE(source.empty());
    const int cuts = 60;
    // Runs from 1 to 59, so the whole file is not among the cuts; it is compiled separately at the
    // end.
    for (int i = 1; i < cuts; i++) {
      grammar_test::setup();
      // Multiplying before dividing spreads the cuts evenly: for 100 characters the last one is
      // 100 * 59 / 60 = 98, where 100 / 60 * 59 would stop at 59.
      std::string part = source.substr(0, source.size() * i / cuts);
      program *prog = grammar_test::compile_text(part, file);
      // A cut that falls between two definitions can be valid, so both outcomes are accepted and a
      // program is freed if there is one.
      if (prog) free_prog(prog, 1);
      EXPECT_LE(messages().size(), static_cast<size_t>(MAX_LOGGED_PARSE_ERRORS))
          << file << " cut " << i;
    }
    // The whole file still compiles after all that.
    grammar_test::setup();
    program *prog = grammar_test::compile_text(source, file);
    EXPECT_TRUE(messages().empty()) << file << ":\n" << grammar_test::joined_messages();
    ASSERT_NE(prog, nullptr) << file;
    free_prog(prog, 1);
  }
}

}  // namespace
