// The regular-expression engine on its own: the dialect, group positions,
// the compiler's errors and hints, the grouping switch, substitution, the
// limits on one match, and where errors are reported.
#include "efuns/regexp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

regexp_ptr compile(const std::string &pattern, int excompatible = 0) {
  return regexp_ptr(
      regcomp(reinterpret_cast<const unsigned char *>(pattern.c_str()), excompatible));
}

// "-" for no match, else the whole match and each group that is set as
// "start-end" offsets ("1:2-3"), an unset group as "1:-".
std::string run(regexp *prog, const char *text) {
  if (!regexec(prog, text)) return regexp_error ? std::string("error ") + regexp_error : "-";
  std::string out =
      std::to_string(prog->startp[0] - text) + "-" + std::to_string(prog->endp[0] - text);
  for (int i = 1; i < prog->nparens; ++i) {
    out += " " + std::to_string(i) + ":";
    if (prog->startp[i] && prog->endp[i])
      out += std::to_string(prog->startp[i] - text) + "-" + std::to_string(prog->endp[i] - text);
    else
      out += "-";
  }
  return out;
}

std::string run(const std::string &pattern, const char *text, int excompatible = 0) {
  regexp_ptr prog = compile(pattern, excompatible);
  if (!prog) return std::string("compile error ") + regexp_error;
  return run(prog.get(), text);
}

TEST(Regexp, NodesAndEscapes) {
  struct {
    const char *pattern, *text, *want;
  } cases[] = {
      // Literal runs, any character, the anchors.
      {"b", "abc", "1-2"},
      {"^b", "abc", "-"},
      {"^a", "abc", "0-1"},
      {"^", "", "0-0"},
      {"c$", "abc", "2-3"},
      {"b$", "abc", "-"},
      {"$", "abc", "3-3"},
      {"^b", "a\nb", "-"},  // "^" is the text start, not a line start
      {"a.c", "xabc", "1-4"},
      {"a.c", "ac", "-"},
      {"a\\.c", "abc a.c", "4-7"},
      // Sets: ranges, negation, "]" and "-" as members.
      {"[a-c]+", "xxbcaz", "2-5"},
      {"[^a-c]+", "abxyc", "2-4"},
      {"[]x]+", "a]x]b", "1-4"},
      {"[^]x]+", "]]ab]", "2-4"},
      {"[-a]+", "b-a-", "1-4"},
      {"[a-]+", "b-a-", "1-4"},
      {"[\\]]", "a]", "1-2"},
      {"[.*]+", "a*.b", "1-3"},
      {"[^a]", "a", "-"},
      {"[\x01-\xff]", "\xe1", "0-1"},
      // Repetitions, greedy.
      {"ab*", "abbbc", "0-4"},
      {"ab*c", "ac", "0-2"},
      {"ab+c", "ac", "-"},
      {"ab+c", "abbc", "0-4"},
      {"ab?c", "abc ac", "0-3"},
      {"ab?c", "ac", "0-2"},
      {"a*", "bbb", "0-0"},
      {".*x", "axbxc", "0-4"},
      {"[0-9]+", "ab123c", "2-5"},
      {"x*y", "xxxy", "0-4"},
      {"abc*", "ababcc", "0-2"},  // the star applies to the c alone
      {"abc*", "xabcc", "1-5"},
      // Alternation: the first alternative that leads to a match wins.
      {"cat|dog", "hotdog", "3-6"},
      {"a|ab", "ab", "0-1"},
      {"ab|a", "ab", "0-2"},
      {"x|", "abc", "0-0"},
      // Word boundaries.
      {"\\<x", " x", "1-2"},
      {"\\<", " x", "0-0"},  // the text start is always a word start
      {"\\<b", "ab b", "3-4"},
      {"a\\>", "ab a", "3-4"},
      {"\\>", "", "0-0"},
      {"\\<_x1\\>", "a _x1 b", "2-5"},
      {"\\<ab\\>", "xab ab_ ab", "8-10"},
      // Escapes: tab, carriage return, backspace; others are literal.
      {"a\\tb", "a\tb", "0-3"},
      {"\\r", "x\r", "1-2"},
      {"\\b", "x\b", "1-2"},
      {"\\n", "n\n", "0-1"},
      {"\\|", "a|b", "1-2"},
      {"\\*", "a*", "1-2"},
      {"\\\\", "a\\b", "1-2"},
      {"\\[a\\]", "[a]", "0-3"},
      {"{1}", "a{1}", "1-4"},  // plain braces are literal
  };
  for (const auto &c : cases)
    EXPECT_EQ(run(c.pattern, c.text), c.want) << c.pattern << " on " << c.text;
}

TEST(Regexp, GroupPositions) {
  struct {
    const char *pattern, *text, *want;
  } cases[] = {
      {"(a|ab)(c|bcd)(d*)", "abcd", "0-4 1:0-1 2:1-4 3:4-4"},
      {"([a-z]+)@([a-z]+)", "mail: joe@host.", "6-14 1:6-9 2:10-14"},
      {"(ab)*", "ababab", "0-6 1:4-6"},  // a repeated group keeps its last repetition
      {"(a|b)+c", "abac", "0-4 1:2-3"},
      {"(a)|b", "b", "0-1 1:-"},  // a group off the successful path stays unset
      {"x(a)?y", "xy", "0-2 1:-"},
      {"()", "x", "0-0 1:0-0"},
      {"((a)(b))", "ab", "0-2 1:0-2 2:0-1 3:1-2"},
      {"(((((((((a)))))))))", "a", "0-1 1:0-1 2:0-1 3:0-1 4:0-1 5:0-1 6:0-1 7:0-1 8:0-1 9:0-1"},
      {"(a*)b", "aab", "0-3 1:0-2"},
      {"(a+)(a+)", "aaaa", "0-4 1:0-3 2:3-4"},
      // What an abandoned alternative or give-back recorded is undone.
      {"(a)*b|(a)c", "aac", "1-3 1:- 2:1-2"},
      {"x(a)*(a)", "xaa", "0-3 1:1-2 2:2-3"},
      {"[ab]*(b)c", "abbc", "0-4 1:2-3"},
      {"[ab]*(b)d|[ab]*c", "abbc", "0-4 1:-"},
      {"((a)|(b))*", "ab", "0-2 1:1-2 2:0-1 3:1-2"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run(c.pattern, c.text), c.want) << c.pattern << " on " << c.text;
}

TEST(Regexp, GroupingSwitch) {
  // 0: plain parentheses group and backslashed ones are literal; non-zero:
  // the other way round.
  EXPECT_EQ(run("(a)b", "ab", 0), "0-2 1:0-1");
  EXPECT_EQ(run("\\(a\\)", "(a)", 0), "0-3");
  EXPECT_EQ(run("\\(a\\)b", "ab", 1), "0-2 1:0-1");
  EXPECT_EQ(run("(a)", "(a)", 1), "0-3");
  EXPECT_EQ(run("(a", "(a", 1), "0-2");
  EXPECT_EQ(run("\\(a", "", 1), "compile error unmatched ()\n");
}

TEST(Regexp, CompileErrors) {
  struct {
    std::string pattern;
    const char *message;
  } cases[] = {
      {"((((((((((a))))))))))", "too many ()\n"},
      {"(a", "unmatched ()\n"},
      {"a)", "unmatched ()\n"},
      {")", "unmatched ()\n"},
      {"(a*)*", "*+ operand could be empty\n"},
      {"(a?)+", "*+ operand could be empty\n"},
      {"(^)*", "*+ operand could be empty\n"},
      {"(|a)+", "*+ operand could be empty\n"},
      {"\\<*", "*+ operand could be empty\n"},
      {"a**", "nested *?+\n"},
      {"a+?", "nested *?+\n"},
      {"(ab)?*", "nested *?+\n"},
      {"*a", "* follows nothing\n"},
      {"a|*b", "* follows nothing\n"},
      {"(+a)", "+ follows nothing\n"},
      {"?", "? follows nothing\n"},
      {"[abc", "unmatched []\n"},
      {"[", "unmatched []\n"},
      {"[]", "unmatched []\n"},
      {"a]", "unexpected ]\n"},
      {"[z-a]", "invalid [] range\n"},
      {"a\\", "Regular expression cannot end with '\\'.  Use \"\\\\\".\n"},
      {"\\{", "sorry, unimplemented operator\n"},
      {"a\\}", "sorry, unimplemented operator\n"},
      // Each set takes 35 bytes of program.
      {std::string(2000, '.') + std::string(1000, 'x') +
           [] {
             std::string s;
             for (int i = 0; i < 1000; ++i) s += "[ab]";
             return s;
           }(),
       "regexp too big\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(compile(c.pattern), nullptr) << c.pattern;
    EXPECT_STREQ(regexp_error, c.message) << c.pattern;
  }
  EXPECT_EQ(regcomp(nullptr, 0), nullptr);
  EXPECT_STREQ(regexp_error, "NULL argument\n");
  // Just below the limit still compiles.
  std::string big;
  for (int i = 0; i < 900; ++i) big += "[ab]";
  EXPECT_NE(compile(big), nullptr);
}

TEST(Regexp, Hints) {
  regexp_ptr lit = compile("abc*");
  EXPECT_EQ(lit->regstart, 'a');
  EXPECT_FALSE(lit->reganch);
  regexp_ptr anch = compile("^x+yz");
  EXPECT_TRUE(anch->reganch);
  EXPECT_EQ(anch->regstart, 0);
  ASSERT_GE(anch->regmust, 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(anch->program + anch->regmust), "yz");
  EXPECT_EQ(anch->regmlen, 2);
  // A literal inside an alternative or an optional part is not required.
  EXPECT_EQ(compile("a*(bcd|e)")->regmust, -1);
  EXPECT_EQ(compile("a*(bcd)?")->regmust, -1);
  EXPECT_EQ(compile("ab|cd")->regstart, 0);
  // Without a leading literal, the characters a match can begin with.
  EXPECT_TRUE(compile("[0-9]+x")->has_startset);
  EXPECT_TRUE(compile("(ab|c)d")->has_startset);
  EXPECT_FALSE(compile("a*b")->has_startset);
  EXPECT_TRUE(compile("(a|)b")->has_startset);  // a or b
  EXPECT_FALSE(compile("a|b*")->has_startset);
  // The hints never change the result.
  EXPECT_EQ(run("a?b", "ccb"), "2-3");
  EXPECT_EQ(run("(|a)b", "cab"), "1-3 1:1-2");
  EXPECT_EQ(run("[^a]+", "aab"), "2-3");
  EXPECT_EQ(run("\\<e[a-z]*o\\>", "bye echo"), "4-8");
  EXPECT_EQ(run("(ab|c)d", "abcd"), "2-4 1:2-3");
  EXPECT_EQ(run("x+yz", "xxy xyz"), "4-7");
  EXPECT_EQ(run("^x+yz", "axyz"), "-");
  EXPECT_EQ(run("abc", "ababc"), "2-5");
}

TEST(Regexp, MatchAtStartOnly) {
  regexp_ptr prog = compile("b+");
  EXPECT_EQ(regexec(prog.get(), "abb", 1), 0);
  EXPECT_EQ(regexec(prog.get(), "bba", 1), 1);
  EXPECT_EQ(prog->endp[0] - prog->startp[0], 2);
}

// Work without bound is refused, and the engine works normally afterwards.
TEST(Regexp, LimitsOfOneMatch) {
  std::string a30(30, 'a');
  std::string subject = a30 + "cb";
  for (const char *pattern : {"(a+)+b", "(a|aa)+b", "((a+)+)+b", "(aa|a)+b"}) {
    regexp_ptr prog = compile(pattern);
    ASSERT_NE(prog, nullptr) << pattern;
    EXPECT_EQ(regexec(prog.get(), subject.c_str()), 0) << pattern;
    EXPECT_STREQ(regexp_error, "pattern too complex to match (step limit reached)\n") << pattern;
  }
  // Quadratic work on a long subject reaches the limit too.
  std::string long_text(200000, 'a');
  long_text += "b";
  regexp_ptr quadratic = compile(".*.*c|b");
  EXPECT_EQ(regexec(quadratic.get(), long_text.c_str()), 0);
  EXPECT_STREQ(regexp_error, "pattern too complex to match (step limit reached)\n");

  // A repeated group holds one level per repetition.
  std::string pairs;
  for (int i = 0; i < MAX_REGEXP_DEPTH / 2; ++i) pairs += "ab";
  regexp_ptr deep = compile("(ab)*$");
  EXPECT_EQ(run(deep.get(), pairs.c_str()), "0-" + std::to_string(pairs.size()) +
                                                " 1:" + std::to_string(pairs.size() - 2) + "-" +
                                                std::to_string(pairs.size()));
  pairs += pairs + pairs;
  EXPECT_EQ(regexec(deep.get(), pairs.c_str()), 0);
  EXPECT_STREQ(regexp_error, "pattern too complex to match (recursion limit reached)\n");
  // Short enough, the same pattern matches.
  EXPECT_EQ(run(deep.get(), "ababab"), "0-6 1:4-6");
  EXPECT_EQ(regexp_error, nullptr);
  EXPECT_EQ(run("(a+)+b", "aaab"), "0-4 1:0-3");
}

TEST(Regexp, RuntimeFaults) {
  regexp_ptr prog = compile("a");
  EXPECT_EQ(regexec(nullptr, "a"), 0);
  EXPECT_STREQ(regexp_error, "NULL parameter\n");
  EXPECT_EQ(regexec(prog.get(), nullptr), 0);
  EXPECT_STREQ(regexp_error, "NULL parameter\n");
  prog->program[0] = 0;
  EXPECT_EQ(regexec(prog.get(), "a"), 0);
  EXPECT_STREQ(regexp_error, "corrupted program\n");
  char buf[16];
  EXPECT_EQ(regsub(prog.get(), "x", buf, sizeof buf), nullptr);
  EXPECT_STREQ(regexp_error, "damaged regexp fed to regsub\n");
  EXPECT_EQ(regsub(nullptr, "x", buf, sizeof buf), nullptr);
  EXPECT_STREQ(regexp_error, "NULL parm to regsub\n");
}

TEST(Regexp, Substitution) {
  regexp_ptr prog = compile("([a-z]+)=([0-9]+)(x)?");
  const char *text = "set ab=12;";
  ASSERT_EQ(regexec(prog.get(), text), 1);
  struct {
    const char *replacement, *want;
  } cases[] = {
      {"&", "ab=12"},           {"\\0", "ab=12"},   {"\\2:\\1", "12:ab"},
      {"<\\3>", "<>"},  // an unset group adds nothing
      {"\\\\1 \\&", "\\1 &"},   {"a\\qb", "a\\qb"}, {"", ""},
      {"[&&]", "[ab=12ab=12]"},
  };
  for (const auto &c : cases) {
    char buf[64];
    ASSERT_NE(regsub(prog.get(), c.replacement, buf, sizeof buf), nullptr) << c.replacement;
    EXPECT_STREQ(buf, c.want) << c.replacement;
  }
  // The room includes the terminating NUL.
  char small[6];
  EXPECT_NE(regsub(prog.get(), "&", small, sizeof small), nullptr);
  EXPECT_STREQ(small, "ab=12");
  EXPECT_EQ(regsub(prog.get(), "&!", small, sizeof small), nullptr);
  EXPECT_STREQ(regexp_error, "line too long\n");
  EXPECT_EQ(regsub(prog.get(), "123456", small, sizeof small), nullptr);
  EXPECT_STREQ(regexp_error, "line too long\n");
}

TEST(Regexp, EditorModeShowsErrors) {
  static std::vector<std::string> shown;
  shown.clear();
  regexp_editor_message = [](const char *text) { shown.push_back(text); };
  regexp_user = REGEXP_USER_EDITOR;
  EXPECT_EQ(compile("a**"), nullptr);
  regexp_user = REGEXP_USER_EFUN;
  EXPECT_EQ(compile("a**"), nullptr);
  regexp_editor_message = nullptr;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "ed: regular expression error: nested *?+\n");
  EXPECT_STREQ(regexp_error, "nested *?+\n");
}

}  // namespace
