// Preprocessor tests: each case is a small source text, the token stream it
// must produce and the exact messages (file:line: text) it must report.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lex_test_support.h"
#include "values/stralloc.h"

namespace {

using lex_test::LexFixture;

struct pp_case {
  const char *name;
  std::string source;
  // Tokens are separated by one blank: N(value) is a number, I(name) an identifier, S(text) a
  // string with its newlines shown as \n, and A(0) the '=' operator. Other tokens stand for
  // themselves. A fatal error ends the stream, so this column also shows whether lexing went on
  // after a message.
  std::string tokens;
  // Complete messages in the order they were reported; an empty list means the text must pass in
  // silence.
  std::vector<std::string> messages;
};

class PreprocessorTest : public LexFixture {
 protected:
  // Uses EXPECT, not ASSERT, so one failing row does not hide those after it, and the trace names
  // the row. Macros defined in one row are gone in the next, but files written and settings made
  // before the call serve all rows.
  void run_cases(const std::vector<pp_case> &cases) {
    for (const pp_case &c : cases) {
      SCOPED_TRACE(c.name);
      lex_test::lex_result r = lex_text(c.source);
      EXPECT_EQ(r.tokens, c.tokens);
      EXPECT_EQ(r.messages, c.messages);
    }
  }
};

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST_F(PreprocessorTest, MacroDefinitionAndExpansion) {
  run_cases({
      {"object-like", "#define X 42\nX\n", "N(42)", {}},
      {"empty text", "#define E\na E b\n", "I(a) I(b)", {}},
      {"function-like", "#define ADD(a,b) ((a)+(b))\nADD(1, 2)\n", "( ( N(1) ) + ( N(2) ) )", {}},
      {"nested parentheses keep commas", "#define F(x) x\nF((1,2))\n", "( N(1) , N(2) )", {}},
      {"quoted commas", "#define F(x) x\nF(\"a,b\") F(',')\n", "S(a,b) N(44)", {}},
      {"parameter names inside quotes stay", "#define F(x) \"x\" x\nF(1)\n", "S(x) N(1)", {}},
      {"zero arguments", "#define Z() 7\nZ()\n", "N(7)", {}},
      {"arguments over lines count lines",
       "#define F(x,y) x y\nF(1,\n2) $\n",
       "N(1) N(2) $",
       {"main.c:3: $var illegal outside of function pointer."}},
      {"macros in the result expand", "#define A B\n#define B 5\nA\n", "N(5)", {}},
      {"blanks and comments before the parenthesis", "#define F(x) x\nF /* c */ (3)\n", "N(3)", {}},
      {"pasting in a body", "#define CAT(a,b) a##b\nCAT(x,y)\n", "I(xy)", {}},
      {"continued definition",
       "#define X 1 + \\\n 2\nX $\n",
       "N(1) + N(2) $",
       {"main.c:3: $var illegal outside of function pointer."}},
      {"comments are removed from directive lines",
       "#define X 1 /* one */ // more\nX\n",
       "N(1)",
       {}},
      {"comment markers inside quotes stay", "#define S \"a/*b*/\"\nS\n", "S(a/*b*/)", {}},
      {"undefined then defined again",
       "#define X 1\n#undef X\nX\n#define X 2\nX\n",
       "I(X) N(2)",
       {}},
      {"undef of an unknown name is ignored", "#undef NOPE\n1\n", "N(1)", {}},
  });
}

TEST_F(PreprocessorTest, LiteralAtSignsSurviveExpansion) {
  // '@' in a function-like body is stored doubled and comes back single.
  lex_test::lex_result r = lex_text("#define F(x) x @END\nF(1)\nline\nEND\n");
  // F(1) turns into 1 @END, so the text block is opened by the expansion and takes its content
  // from the source lines after the call, up to END.
  EXPECT_EQ(r.tokens, "N(1) S(line\\n)");
  EXPECT_TRUE(r.messages.empty());
}

TEST_F(PreprocessorTest, MalformedAndRecursiveMacros) {
  run_cases({
      {"self reference stops", "#define A A\nA\n", "", {"main.c:2: Too many macro expansions"}},
      {"mutual reference stops",
       "#define A B\n#define B A\nx A\n",
       "I(x)",
       {"main.c:3: Too many macro expansions"}},
      {"missing parenthesis",
       "#define F(x) x\nF\n",
       "I(F)",
       {"main.c:2: Missing '(' in macro call"}},
      {"wrong argument count",
       "#define F(x,y) x\nF(1) 2\n",
       "N(2)",
       {"main.c:2: Wrong number of macro arguments"}},
      {"arguments to a no-argument macro",
       "#define Z() 7\nZ(1)\n",
       "",
       {"main.c:2: Wrong number of macro arguments"}},
      {"end of file in the arguments",
       "#define F(x) x\nF(1\n",
       "",
       {"main.c:3: Unexpected end of file"}},
      {"newline in a quoted argument",
       "#define F(x) x\nF(\"a\nb\")\n",
       "",
       {"main.c:2: Newline in string"}},
      {"single # in an argument", "#define F(x) x\nF(a#b)\n", "", {"main.c:2: '#' expected"}},
      {"illegal macro symbol", "#define X+1\nX\n", "", {"main.c:1: Illegal macro symbol"}},
      {"missing comma",
       "#define F(a b) a\n1\n",
       "N(1)",
       {"main.c:1: Missing ',' in #define parameter list"}},
      {"too many parameters",
       "#define F(a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y) a\n",
       "",
       {"main.c:1: Too many macro arguments"}},
      {"name too long", "#define " + repeat("N", 256) + " 1\n", "", {"main.c:1: Name too long"}},
      {"redefining a predefined macro",
       "#define TESMO 1\nTESMO\n",
       "",
       {"main.c:1: Illegal to redefine predefined value."}},
      {"undefining a predefined macro",
       "#undef TESMO\n",
       "",
       {"main.c:1: Illegal to #undef a predefined value."}},
      {"__FILE__ is not predefined", "#undef __FILE__\n__FILE__\n", "I(__FILE__)", {}},
      {"redefinition is silent without warnings", "#define X 1\n#define X 2\nX\n", "N(2)", {}},
      {"redefinition warns under the pragma",
       "#pragma warnings\n#define X 1\n#define X 1\n"
       "#define X 2\nX\n",
       "N(2)",
       {"main.c:4: warning: redefinition of #define X\n"}},
  });
}

TEST_F(PreprocessorTest, MacroLimits) {
  std::string arg999 = repeat("a", 999);
  // These two macros hit different limits with the same 999 character argument. Eleven uses give
  // 11 * 999 + 10 blanks = 10999, over the expansion limit of 10000. Ten uses give 10 * 999 + 9 =
  // 9999, which passes that limit but not the push-back limit of 9989.
  std::string ten_uses = "#define D(x) x x x x x x x x x x\n";
  std::string eleven_uses = "#define D(x) x x x x x x x x x x x\n";
  std::vector<std::string> lines;
  std::string many_args = "#define F(x) x\nF(";
  for (int i = 0; i < 11; i++) many_args += repeat("b", 1000) + "\n";
  many_args += ")\n";
  std::string long_text = "#define L ";
  // Continuation lines keep each physical line short while the macro text adds up: about 4000
  // characters after four lines, and past 4094 on the fifth.
  for (int i = 0; i < 5; i++) long_text += repeat("c", 1000) + " \\\n";
  long_text += "\n";
  std::string call25 = "#define F(x) x\nF(1";
  // The first argument is already in place, so 24 more make 25.
  for (int i = 0; i < 24; i++) call25 += ",1";
  call25 += ")\n";
  run_cases({
      {"expansion result over 10000 bytes",
       eleven_uses + "D(" + arg999 + ")\n",
       "",
       {"main.c:2: Macro expansion overflow"}},
      {"push-back over 9989 characters",
       ten_uses + "D(" + arg999 + ")\n",
       "",
       {"main.c:2: Macro expansion buffer overflow"}},
      {"argument text over its limit", many_args, "", {"main.c:11: Macro argument overflow"}},
      {"macro text over 4094 characters", long_text, "", {"main.c:5: Macro text too long"}},
      {"25 arguments in a call", call25, "", {"main.c:2: Maximum macro argument count exceeded"}},
  });
}

TEST_F(PreprocessorTest, FileAndDirDescribeTheCompiledFile) {
  lex_test::lex_result r = lex_text("__FILE__ __DIR__\n", "d/x.c");
  EXPECT_EQ(r.tokens, "S(/d/x.c) S(/d/)");
  EXPECT_TRUE(r.messages.empty());
  // A file at the top has "/" as its directory. Both macros give a leading slash even though the
  // file name passed in has none.
  r = lex_text("__FILE__ __DIR__\n", "top.c");
  EXPECT_EQ(r.tokens, "S(/top.c) S(/)");
}

TEST_F(PreprocessorTest, PredefinedMacros) {
  lex_test::lex_result r = lex_text(
      "TESMO __VERSION__ __PORT__ MUD_NAME __SAVE_EXTENSION__ __CFG_MAX_CALL_DEPTH__ "
      "HAS_ED __CONFIG_FILE_DIR__\n");
  // Eight names give six tokens, since TESMO and HAS_ED are defined with empty text.
  EXPECT_EQ(r.tokens, "S(Tesmo test) N(4000) S(Test World) S(.o) N(100) S(/home/mud/bin)");
  // Unlike a #define in a source, these last from one file to the next. The text after '=' becomes
  // the value; FLAG has none but still counts as defined for #ifdef.
  add_command_line_predefine("DEBUG=3");
  add_command_line_predefine("FLAG");
  r = lex_text("#ifdef FLAG\nDEBUG\n#endif\n");
  EXPECT_EQ(r.tokens, "N(3)");
  // A definition from the command line is protected from #undef just as the built-in ones are.
  r = lex_text("#undef DEBUG\n");
  EXPECT_EQ(r.messages,
            std::vector<std::string>{"main.c:1: Illegal to #undef a predefined value."});
}

TEST_F(PreprocessorTest, ConditionalCompilation) {
  // The sums are chosen so that wrong precedence or grouping changes the result: 2 + 3 * 4 is 14,
  // not 20, and 10 - 2 - 3 is 5 only when grouped from the left. The comparisons row adds 1 + 1 +
  // 1 + 0. In 08 the 8 is no octal digit, so something is left over after the number. Errors
  // differ in what follows: division by zero ends the file, without a second message about a
  // missing #endif, while an unpaired bracket or a '?' without ':' is reported and the group is
  // still compiled. The last row negates the smallest int, which must wrap to itself.
  run_cases({
      {"octal in #if", "#if 010 == 8\nyes\n#else\nno\n#endif\n", "I(yes)", {}},
      {"hex in #if", "#if 0x1F == 31 && 0X10 == 16\nyes\n#endif\n", "I(yes)", {}},
      {"08 is too complex",
       "#if 08\nyes\n#endif\nafter\n",
       "I(after)",
       {"main.c:1: Condition too complex in #if"}},
      {"conditional operator", "#if (1 ? 2 : 3) == 2\nyes\n#endif\n", "I(yes)", {}},
      {"precedence",
       "#if 2 + 3 * 4 == 14 && 1 << 4 == 16 && 10 - 2 - 3 == 5\nyes\n#endif\n",
       "I(yes)",
       {}},
      {"unary operators", "#if ~0 == -1 && !0 && -(-3) == +3\nyes\n#endif\n", "I(yes)", {}},
      {"comparisons give 0 or 1",
       "#if (3 > 2) + (2 >= 2) + (1 < 2) + (2 <= 1) == 3\nyes\n#endif\n",
       "I(yes)",
       {}},
      {"bit operators",
       "#if (6 & 3) == 2 && (6 | 3) == 7 && (6 ^ 3) == 5 && 16 >> 2 == 4\n"
       "yes\n#endif\n",
       "I(yes)",
       {}},
      {"defined", "#define X\n#if defined(X) && !defined( Y )\nyes\n#endif\n", "I(yes)", {}},
      {"macros in conditions", "#define N 3\n#if N * 2 == 6\nyes\n#endif\n", "I(yes)", {}},
      {"unknown names are 0", "#if UNKNOWN\nno\n#else\nyes\n#endif\n", "I(yes)", {}},
      {"ifdef and ifndef",
       "#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#endif\n#ifndef Y\nc\n"
       "#endif\n",
       "I(a) I(c)",
       {}},
      {"elif chain", "#if 0\na\n#elif 0\nb\n#elif 1\nc\n#else\nd\n#endif\n", "I(c)", {}},
      {"first true branch wins", "#if 1\na\n#elif 1\nb\n#else\nc\n#endif\n", "I(a)", {}},
      {"nested groups are skipped whole",
       "#if 0\n#if 1\nx\n#else\ny\n#endif\nz\n#else\nw\n"
       "#endif\n",
       "I(w)",
       {}},
      {"lines are counted while skipping",
       "#if 0\n\n\n#endif\n$\n",
       "$",
       {"main.c:5: $var illegal outside of function pointer."}},
      {"an unterminated group", "#if 1\nx\n", "I(x)", {"main.c:3: Missing #endif"}},
      {"end of file while skipping",
       "#if 0\nx\n",
       "",
       {"main.c:3: Unexpected end of file while skipping"}},
      {"else without if", "#else\nx\n", "", {"main.c:1: Unexpected #else"}},
      {"elif without if", "#elif 1\nx\n", "", {"main.c:1: Unexpected #elif"}},
      {"endif without if", "#endif\nx\n", "", {"main.c:1: Unexpected #endif"}},
      {"division by zero", "#if 7 / 0\n#endif\n", "", {"main.c:1: division by 0 in #if"}},
      {"a fatal condition is reported alone",
       "#if 7 / 0\n",
       "",
       {"main.c:1: division by 0 in #if"}},
      {"modulo by zero", "#if 7 % 0\n#endif\n", "", {"main.c:1: modulo by 0 in #if"}},
      {"missing operand", "#if 1 +\n#endif\n", "", {"main.c:1: missing expression in #if"}},
      {"no unary meaning", "#if * 1\n#endif\n", "", {"main.c:1: illegal unary operator in #if"}},
      {"illegal character", "#if 1 + \"a\"\n#endif\n", "", {"main.c:1: illegal character in #if"}},
      {"single =", "#if 1 = 1\n#endif\n", "", {"main.c:1: illegal operator use in #if"}},
      {"unpaired bracket",
       "#if (1\nyes\n#endif\n",
       "I(yes)",
       {"main.c:1: bracket not paired in #if"}},
      {"? without :", "#if 1 ? 2\nyes\n#endif\n", "I(yes)", {"main.c:1: '?' without ':' in #if"}},
      {"defined without parentheses",
       "#if defined X\n#endif\nz\n",
       "I(z)",
       {"main.c:1: Missing ( in defined", "main.c:1: Missing ) in defined"}},
      {"elif too complex",
       "#if 0\n#elif 1 2\nx\n#endif\n",
       "I(x)",
       {"main.c:2: Condition too complex in #elif"}},
      {"INT_MIN / -1 does not trap",
       "#if (-2147483647 - 1) / -1 == -2147483647 - 1\nyes\n#endif\n",
       "I(yes)",
       {}},
  });
}

TEST_F(PreprocessorTest, DirectivesAndPragmas) {
  run_cases({
      {"unknown directive", "#frobnicate\nx\n", "I(x)", {"main.c:1: Unrecognised # directive"}},
      {"directive word must end at a blank",
       "#include\"a.h\"\n",
       "",
       {"main.c:1: Unrecognised # directive"}},
      {"blanks after #", "#   define X 1\nX\n", "N(1)", {}},
      {"ifdef without a name", "#ifdef\nx\n", "", {"main.c:1: Illegal # command"}},
      {"undef without a name", "#undef   \nx\n", "", {"main.c:1: Illegal # command"}},
      {"# inside a line is not a directive", "a #define\n", "I(a)   I(define)", {}},
      {"unknown pragma is a warning",
       "#pragma warnings\n#pragma bogus\n#pragma warnings \n",
       "",
       {"main.c:2: warning: Unknown #pragma, ignored.",
        "main.c:3: warning: Unknown #pragma, ignored."}},
      {"no_warnings turns warnings off",
       "#pragma warnings\n#pragma no_warnings\n#pragma bogus\n",
       "",
       {}},
      {"comment warnings",
       "#pragma warnings\n/* a /* b */ x\n",
       "I(x)",
       {"main.c:2: warning: /* found in comment."}},
      {"end of file in a comment",
       "x /* never\nclosed\n",
       "I(x)",
       {"main.c:3: End of file in a comment"}},
  });
}

TEST_F(PreprocessorTest, PragmaBitsAndFreshFiles) {
  lex_text(
      "#pragma strict_types\n#pragma save_binary\n#pragma optimize\n#pragma show_error_context\n");
  // The comparison is for the exact set of bits, so it also shows that optimize adds none.
  EXPECT_EQ(pragmas, PRAGMA_STRICT_TYPES | PRAGMA_SAVE_BINARY | PRAGMA_ERROR_CONTEXT);
  lex_text("#pragma save_types\n#pragma no_save_types\n#pragma warnings\n");
  // The bits of the file before are gone, and no_save_types has cleared what save_types set a line
  // earlier.
  EXPECT_EQ(pragmas, PRAGMA_WARNINGS);
  lex_text("x\n");
  EXPECT_EQ(pragmas, 0);
}

TEST_F(PreprocessorTest, EchoWritesToTheDebugChannel) {
  // Capturing must start before the lexing, or the echoed text is missed. The check looks for the
  // text anywhere in the output, so anything printed around it does not matter.
  testing::internal::CaptureStderr();
  lex_text("#echo hello world\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("hello world\n"), std::string::npos);
}

TEST_F(PreprocessorTest, TextBlocks) {
  // Inside a block, quotes and backslashes are plain text, as the string and array rows show. The
  // terminator counts only as a whole word: ENDING is content, while END; closes the block and
  // leaves the ';' as input. A string block keeps the newline of every line. An array block drops
  // them and comes out as the tokens of an array literal, with one string for each line.
  run_cases({
      {"string block",
       "x = @END\nline one\n\"quoted\" \\ back\nEND\n;\n",
       "I(x) A(0) S(line one\\n\"quoted\" \\ back\\n) ;",
       {}},
      {"terminator line followed by input", "x = @END\na\nEND;\n", "I(x) A(0) S(a\\n) ;", {}},
      {"a longer word is not the terminator", "@END\nENDING\nEND\n", "S(ENDING\\n)", {}},
      {"array block", "@@END\na\n\"b\"\nEND\n", "({ S(a) , S(\"b\") } )", {}},
      {"empty array block", "@@END\nEND\n", "({ } )", {}},
      {"empty string block", "@END\nEND\n", "S()", {}},
      {"lines are counted",
       "@END\na\nb\nEND\n$\n",
       "S(a\\nb\\n) $",
       {"main.c:5: $var illegal outside of function pointer."}},
      {"illegal terminator", "@ END\nx\nEND\n", "", {"main.c:1: Illegal terminator"}},
      {"end of file in a text block", "@END\nabc\n", "", {"main.c:3: End of file in text block"}},
      {"end of file in an array block",
       "@@END\nabc\n",
       "",
       {"main.c:3: End of file in array block"}},
  });
}

TEST_F(PreprocessorTest, TextBlockLimits) {
  std::string big;
  // Each line is 99 characters and a newline, so the total passes the limit in small steps and no
  // line is too long by itself.
  for (int i = 0; i < 90; i++) big += repeat("t", 99) + "\n";  // 9000 bytes
  lex_test::lex_result r = lex_text("@END\n" + big + "END\n$\n");
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0], "main.c:84: Text block exceeded maximum length");
  EXPECT_EQ(r.messages[1], "main.c:93: $var illegal outside of function pointer.");
  r = lex_text("@@END\n" + big + "END\n");
  ASSERT_FALSE(r.messages.empty());
  // Cutting at the first blank removes the file and line, so for array blocks just the wording is
  // fixed.
  EXPECT_EQ(r.messages[0].substr(r.messages[0].find(' ') + 1),
            "Array block exceeded maximum length");
}

TEST_F(PreprocessorTest, NestedIncludesReportTheRightFileAndLine) {
  write_file("a.h", "y\n#include \"sub/b.h\"\n$\n");
  // Both names are taken relative to the directory of the including file: "../c.h" from sub is the
  // c.h at the top, and "./d.h" is sub/d.h.
  write_file("sub/b.h", "z $\n#include \"../c.h\"\n#include \"./d.h\"\n");
  write_file("c.h", "c\n");
  write_file("sub/d.h", "d\n");
  lex_test::lex_result r = lex_text("#include \"a.h\"\nx\n$\n");
  EXPECT_EQ(r.tokens, "I(y) I(z) $ I(c) I(d) $ I(x) $");
  // The probes in a.h and main.c come after an include line, so they show that file name and line
  // are restored when an included file ends. The path in the message is the resolved one, sub/b.h.
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{"sub/b.h:1: $var illegal outside of function pointer.",
                                      "a.h:3: $var illegal outside of function pointer.",
                                      "main.c:3: $var illegal outside of function pointer."}));
}

TEST_F(PreprocessorTest, IncludeSearchAndErrors) {
  write_file("inc/std.h", "std\n");
  // This makes /inc/sub a real directory. From there "../std.h" would reach the existing
  // inc/std.h, so the row that expects a failure proves that such names are not tried in the
  // include directories.
  write_file("inc/sub/placeholder", "");
  write_file("local.h", "local\n");
  write_file("macro.h", "macro\n");
  set_inc_list("/inc:/inc/sub");
  // A file that cannot be included is reported on its #include line and lexing goes on, as the y
  // after nope.h shows. The angle form also looks relative to the source first, since local.h is
  // in no include directory. "inc/../../local.h" climbs above the root and fails although local.h
  // exists there.
  run_cases({
      {"include directories", "#include <std.h>\n#include \"std.h\"\n", "I(std) I(std)", {}},
      {"relative first", "#include <local.h>\n", "I(local)", {}},
      {"a leading slash starts at the root", "#include \"/inc/std.h\"\n", "I(std)", {}},
      {"repeated slashes and ./ are collapsed", "#include \"inc//./std.h\"\n", "I(std)", {}},
      {"../ above the root drops the rest",
       "#include \"inc/../../local.h\"\n",
       "",
       {"main.c:1: Cannot #include inc/../../local.h"}},
      {"name from a macro", "#define HDR \"macro.h\"\n#include HDR\n", "I(macro)", {}},
      {"missing file, reported at the include line",
       "x\n#include \"nope.h\"\ny\n",
       "I(x) I(y)",
       {"main.c:2: Cannot #include nope.h"}},
      {"dot-dot is not searched in the include directories",
       "#include \"../std.h\"\n",
       "",
       {"main.c:1: Cannot #include ../std.h"}},
      {"missing trailing delimiter",
       "#include \"std.h\n",
       "",
       {"main.c:1: Missing trailing \" or > in #include"}},
      {"missing leading delimiter",
       "#include std.h\n",
       "",
       {"main.c:1: Missing leading \" or < in #include"}},
      {"include name too long",
       "#include \"" + repeat("n", 924) + "\"\n",
       "",
       {"main.c:1: Include name too long."}},
      {"a directory is not an include file",
       "#include \"inc\"\n",
       "",
       {"main.c:1: Cannot #include inc"}},
  });
}

TEST_F(PreprocessorTest, IncludeDepthIsLimited) {
  write_file("self.h", "#include \"self.h\"\nx\n");
  lex_test::lex_result r = lex_text("#include \"self.h\"\n");
  // Only the deepest level is refused, so there is one message. All levels have the same name and
  // line, so it is the number of x tokens that shows how deep the nesting went.
  EXPECT_EQ(r.messages, std::vector<std::string>{"self.h:1: Maximum include depth exceeded."});
  // every one of the 31 open levels goes on after its include line
  EXPECT_EQ(r.tokens, repeat("I(x) ", 30) + "I(x)");
}

TEST_F(PreprocessorTest, GlobalIncludeFile) {
  write_file("glob.h", "#define FROM_GLOBAL 1\n");
  // The setting holds the delimiters too, as they would stand after #include, hence the inner
  // quotes.
  set_global_include_file("\"glob.h\"");
  lex_test::lex_result r = lex_text("FROM_GLOBAL\n$\n");
  EXPECT_EQ(r.tokens, "N(1) $");
  EXPECT_EQ(r.messages,
            std::vector<std::string>{"main.c:2: $var illegal outside of function pointer."});
  set_global_include_file("\"missing.h\"");
  r = lex_text("#include \"glob.h\"\n$\n");
  ASSERT_EQ(r.messages.size(), 2u);
  // A missing global file is not fatal, and the source is still read with its own line numbers.
  // The place given in the message is cut off here and left open.
  EXPECT_EQ(r.messages[0].substr(r.messages[0].find(' ') + 1), "Cannot #include missing.h");
  EXPECT_EQ(r.messages[1], "main.c:2: $var illegal outside of function pointer.");
}

TEST_F(PreprocessorTest, MacrosDoNotOutliveTheirFile) {
  lex_text("#define LOCAL 1\n");
  lex_test::lex_result r = lex_text("LOCAL TESMO\n");
  // LOCAL is a plain identifier again, while TESMO is still defined and expands to nothing.
  EXPECT_EQ(r.tokens, "I(LOCAL)");
}

TEST_F(PreprocessorTest, LineLimits) {
  // The two limits are separate. The directive is 10 + 1012 = 1022 characters, over the 1019
  // allowed for a directive but within the 1024 bytes allowed for a source line. The two messages
  // differ in the final full stop.
  run_cases({
      {"source line over 1024 bytes",
       "x\n" + repeat("y", 2000) + "\n",
       "I(x)",
       {"main.c:2: Line too long."}},
      {"directive line over 1019 characters",
       "#define X " + repeat("1", 1012) + "\n",
       "",
       {"main.c:1: Line too long"}},
  });
}

TEST_F(PreprocessorTest, TokenPastingOutsideMacros) {
  // Outside a macro body the parts are expanded before they are joined, so foo##B with B as x
  // gives foox. In the last row each part is 600 characters, which fits on its #define line, and
  // the joined name would have 1200.
  run_cases({
      {"names join", "foo##bar\n", "I(foobar)", {}},
      {"parts expand first", "#define B x\nfoo##B\n", "I(foox)", {}},
      {"single #",
       "foo#bar\n",
       "",
       {"main.c:1: Single '#' in identifier -- use '##' for token pasting"}},
      {"pasted token too long",
       "#define P " + repeat("p", 600) + "\n#define Q " + repeat("q", 600) + "\nP##Q\n",
       "",
       {"main.c:3: Pasted token is too long"}},
  });
}

TEST_F(PreprocessorTest, AMacroPastingItsOwnNameStops) {
  // Each paste of B brings B's text back, with the paste in it again.
  lex_test::lex_result r = lex_text("#define B x a##B\nB\nafter\n");
  EXPECT_EQ(r.messages, std::vector<std::string>{"main.c:2: Too many macro expansions"});
  // B gives x and a##B; the B in the paste is expanded first, giving ax and another a##B, and so
  // on. Just the start is compared, so the test does not depend on the exact expansion count, and
  // the size bound below catches a runaway.
  EXPECT_EQ(r.tokens.rfind("I(x) I(ax) I(ax) ", 0), 0u);
  EXPECT_LT(r.tokens.size(), size_t(200000));
}

TEST_F(PreprocessorTest, AByte255EndsTheFile) {
  // The byte is added as a separate character because in "\xffb" the b would be read as another
  // hex digit.
  lex_test::lex_result r = lex_text(std::string("a\n") + '\xff' + "b\n");
  EXPECT_EQ(r.tokens, "I(a)");
}

}  // namespace

namespace {

// A compilation that stops inside an included file: the compiler releases
// current_file before the preprocessor unwinds its include stack, or after.
TEST_F(PreprocessorTest, StoppingInsideAnIncludeReleasesNamesOnce) {
  // The string is never closed, so lexing stops inside a.h while the include from main.c is still
  // open.
  write_file("a.h", "x \"unterminated\n");
  write_file("main.c", "#include \"a.h\"\ny\n");
  for (bool compiler_first : {true, false}) {
    SCOPED_TRACE(compiler_first ? "compiler releases first" : "preprocessor unwinds first");
    // The message list is shared, so the second round must not see the first round's message.
    lex_test::messages().clear();
    int fd = open("main.c", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The name is a shared string whose reference must be freed exactly once, by whichever side
    // still holds it at the end.
    current_file = make_shared_string("main.c");
    start_new_file(fd);
    lex_value v;
    while (lex_next_token(&v) > 0) {
    }
    EXPECT_EQ(lex_test::messages(), std::vector<std::string>{"a.h:2: End of file in string"});
    // The include has not been unwound yet: the current name is still that of the inner file.
    EXPECT_STREQ(current_file, "a.h");
    if (compiler_first) {
      free_string(current_file);
      // The null tells end_new_file that the name is already released. It must stay null
      // afterwards, not come back as main.c.
      current_file = nullptr;
      end_new_file();
      EXPECT_EQ(current_file, nullptr);
    } else {
      // In this order the unwinding lets go of a.h and restores main.c, whose reference is then
      // freed here.
      end_new_file();
      EXPECT_STREQ(current_file, "main.c");
      free_string(current_file);
      current_file = nullptr;
    }
    scratch_destroy();
    close(fd);
  }
}

}  // namespace

namespace {

TEST(PreprocessorStartupDeathTest, BadIncludeDirectoriesEndTheDriver) {
  // The exit happens in a child process, so the test program itself goes on. The expected text is
  // a regular expression, which is why the dots of the second check are escaped.
  EXPECT_EXIT(set_inc_list(nullptr), testing::ExitedWithCode(255),
              "The config string 'include dirs' must bet set.\n"
              "It should contain a list of all directories to be searched\n"
              "for include files, separated by a ':'.\n");
  // One bad entry is enough to reject the whole list, even when the first directory is acceptable.
  EXPECT_EXIT(set_inc_list("/include:/lib/../secret"), testing::ExitedWithCode(255),
              "'include dirs' must give paths without any '\\.\\.'\n");
}

TEST(PreprocessorStartupDeathTest, OverlongCommandLineDefinitionsAreFatal) {
  std::string name(256, 'N');
  EXPECT_DEATH(add_command_line_predefine(name.c_str()), "NSIZE exceeded");
  std::string value = "V=" + std::string(4096, 'v');
  EXPECT_DEATH(add_command_line_predefine(value.c_str()), "MLEN exceeded");
  // at the limits they are accepted
  std::string longest = std::string(255, 'L') + "=" + std::string(4095, 'v');
  // This runs in the test process and not in a child, so the definition really exists and can be
  // looked up. Name and value are each one character shorter than those that were fatal above.
  add_command_line_predefine(longest.c_str());
  macro_def *d = lookup_define(std::string(255, 'L').c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(d->exps), std::string(4095, 'v'));
  EXPECT_TRUE(d->flags & DEF_IS_PREDEF);
}

}  // namespace

namespace {

// Malformed input of every kind: scrambled directives, macros, quotes,
// comments and text blocks.  Each text must be read to its end within a
// bounded number of tokens, and every message must name a file and line.
TEST_F(PreprocessorTest, ScrambledInputEndsCleanly) {
  static const char *const pieces[] = {
      "#define ", "#if ",    "#elif ", "#else\n",  "#endif\n", "#ifdef ", "#undef ", "#include ",
      "#pragma ", "F(",      "F",      "A",        ")",        "(",       ",",       "\"",
      "'",        "\\",      "/*",     "*/",       "//",       "@",       "@@",      "END",
      "\n",       " ",       "##",     "#",        "$1",       "(:",      ":)",      "0x",
      "1..",      "9",       "@A",     "defined(", "?",        ":",       "/",       "0",
      "\\\n",     "(: F :)", "(:A",    "__FILE__",
  };
  constexpr int n_pieces = sizeof pieces / sizeof pieces[0];
  // Files named F and A exist so that a scrambled #include can succeed. F brings in a macro that
  // calls itself, and A includes itself, so both the expansion and the depth limits can be
  // reached.
  write_file("F", "#define F(x) x F(x)\n");
  write_file("A", "A\n#include \"A\"\n");
  // A fixed seed and wrapping unsigned arithmetic give the same texts on every run, so a failure
  // can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 300; round++) {
    // Every text starts with a pasting macro whose body also opens an array block, so the
    // fragments F( and F have something to act on.
    std::string text = "#define A B\n#define F(x,y) x##y @@\n";
    // Between 20 and 219 fragments.
    int count = 20 + static_cast<int>(next() % 200);
    for (int i = 0; i < count; i++) text += pieces[next() % n_pieces];
    SCOPED_TRACE(text);
    write_file("main.c", text);
    lex_test::lex_result r = lex_file("main.c", 200000);
    // Blanks inside strings are counted as well, so this is never below the real number of tokens
    // and the check can only be stricter.
    size_t tokens = r.tokens.empty() ? 0 : std::count(r.tokens.begin(), r.tokens.end(), ' ') + 1;
    EXPECT_LT(tokens, 200000u);
    for (const std::string &m : r.messages) {
      size_t colon = m.find(':');
      // This one is an ASSERT because the checks after it use the position of the colon.
      ASSERT_NE(colon, std::string::npos) << m;
      EXPECT_GT(colon, 0u) << m;
      // atoi stops at the second colon and gives 0 when there are no digits, so a message without
      // a line number fails here.
      EXPECT_GT(std::atoi(m.c_str() + colon + 1), 0) << m;
    }
  }
}

}  // namespace
