// Compile errors: small LPC sources and the exact lines they log.
#include "grammar_test_support.h"

namespace {

using grammar_test::compile_text;
using grammar_test::messages;

struct error_case {
  const char *what;
  std::string source;
  std::vector<std::string> logged;  // every line logged, in order
};

const std::string ST = "#pragma strict_types\n";

// Each source keeps the faulty construct on its own line so the line number
// in the message is part of what is checked.
const std::vector<error_case> &error_cases() {
  static const std::vector<error_case> cases = {
      // --- type mismatches
      {"assignment of a string to an int",
       "int f() {\nint i;\ni = \"a\";\nreturn i; }\n",
       {"test.c line 3: Bad assignment ( int vs string ).\n"}},
      {"global initialiser of the wrong type",
       "int x = \"a\";\n",
       {"test.c line 1: Type mismatch ( int vs string ) when initializing x\n"}},
      {"local initialiser of the wrong type",
       "void f() {\nstring s = 1;\n}\n",
       {"test.c line 2: Type mismatch ( string vs int ) when initializing s\n"}},
      {"returned value of the wrong type",
       "int f() {\nreturn \"a\";\n}\n",
       {"test.c line 2: Type of returned value doesn't match function return type ( string vs int "
        ")\n"}},
      {"argument of the wrong type",
       "int f(int a) { return a; }\nint g() {\nreturn f(\"x\");\n}\n",
       {"test.c line 3: Bad type for argument 1 of f ( int vs string )\n"}},
      {"wrong number of arguments",
       "int f(int a) { return a; }\nint g() {\nreturn f(1, 2);\n}\n",
       {"test.c line 3: Wrong number of arguments to f\n    Expected: 1  Got: 2\n"}},
      {"comparison that is always false",
       "int f(string s) {\nreturn s == 1;\n}\n",
       {"test.c line 2: == always false because of incompatible types ( string vs int ).\n"}},
      {"ordering an array",
       "int f(int *a) {\nreturn a < 1;\n}\n",
       {"test.c line 2: Bad left argument to '<' : \"int * \"\n"}},
      {"adding an object and an int",
       "mixed f(object o) {\nreturn o + 1;\n}\n",
       {"test.c line 2: Invalid argument types to '+' ( object vs int )\n"}},
      {"bitwise or of a string",
       "int f(string s) {\nreturn s | 1;\n}\n",
       {"test.c line 2: Bad left argument to '|' : \"string \"\n"}},
      {"subtracting strings",
       "mixed f(string s) {\nreturn s - s;\n}\n",
       {"test.c line 2: Bad argument number 1 to '-': \"string \"\n"}},
      {"a cast between unrelated types",
       "int f(string s) {\nreturn (int)s;\n}\n",
       {"test.c line 2: Cannot cast string to int \n"}},
      {"incrementing a string",
       "void f(string s) {\ns++;\n}\n",
       {"test.c line 2: Bad argument 1 to x++: \"string \"\n"}},
      {"indexing an int",
       "mixed f(int i) {\nreturn i[0];\n}\n",
       {"test.c line 2: Value indexed has a bad type : \"int \"\n"}},
      {"-> on a value that is not a class",
       "mixed f(int i) {\nreturn i->x;\n}\n",
       {"test.c line 2: Left argument of -> is not a class\n"}},
      {"assigning through -> on a value that is not a class",
       "void f(int i) {\ni->x = 1;\n}\n",
       {"test.c line 2: Left argument of -> is not a class\n"}},
      {"unchecked functions are not checked", "f() {\nint x;\nx = \"a\";\n}\n", {}},

      // --- undefined names
      {"undefined variable, reported once",
       "void f() {\nx = 1;\nx = 2;\n}\n",
       {"test.c line 2: Undefined variable 'x'\n"}},
      {"undefined function in a checked function",
       "void f() {\ng();\ng();\n}\n",
       {"test.c line 2: Undefined function g\n"}},
      {"undefined class",
       "void f() {\nclass point p;\n}\n",
       {"test.c line 2: Undefined class 'point'\n"}},
      {"foreach over a name that is no variable",
       "void f() {\nforeach (y in ({ 1 })) ;\n}\n",
       {"test.c line 2: 'y' is not a local or a global variable.\n"}},
      {"unknown efun override",
       "void f() {\nefun::no_such_efun();\n}\n",
       {"test.c line 2: Unknown efun: no_such_efun\n"}},

      // --- efun arguments
      {"bad argument to an efun",
       "int f() {\nreturn strlen(5);\n}\n",
       {"test.c line 2: Bad argument 1 to efun strlen()\n"}},
      {"too few arguments to an efun",
       "mixed f() {\nreturn explode(\"a\");\n}\n",
       {"test.c line 2: Too few arguments to explode\n"}},
      {"too many arguments to an efun",
       "mixed f() {\nreturn strlen(\"a\", \"b\");\n}\n",
       {"test.c line 2: Too many arguments to strlen\n"}},
      {"spreading into a fixed efun",
       "mixed f(mixed *a) {\nreturn strlen(a...);\n}\n",
       {"test.c line 2: Illegal to pass variable number of arguments to non-varargs efun "
        "strlen\n"}},

      // --- strict_types
      {"strict_types wants a type",
       ST + "f() {\n}\n",
       {"test.c line 2: \"#pragma strict_types\" requires type of function\n"}},
      {"strict_types accepts an untyped create", ST + "create() {\n}\n", {}},

      // --- switch labels
      {"mixed case labels",
       "void f(mixed x) {\nswitch (x) { case \"a\": break;\ncase 1: break; }\n}\n",
       {"test.c line 3: Mixed case label list not allowed\n"}},
      {"case 0 in a string switch",
       "void f(mixed x) {\nswitch (x) { case \"a\": break; case 0: break; }\n}\n",
       {}},
      {"an empty range is dropped", "void f(int x) {\nswitch (x) { case 5..3: break; }\n}\n", {}},
      {"duplicate default",
       "void f(int x) {\nswitch (x) { default: break;\ndefault: break; }\n}\n",
       {"test.c line 3: Duplicate default\n"}},
      {"string range bound",
       "void f(mixed x) {\nswitch (x) { case \"a\"..\"b\": break; }\n}\n",
       {"test.c line 2: String case labels not allowed as range bounds\n"}},
      {"modulo by zero in a label",
       "void f(int x) {\nswitch (x) { case 1 % 0: break; }\n}\n",
       {"test.c line 2: Modulo by zero\n"}},

      // --- break and continue
      {"break outside a loop",
       "void f() {\nbreak;\n}\n",
       {"test.c line 2: break statement outside loop\n"}},
      {"continue outside a loop",
       "void f() {\ncontinue;\n}\n",
       {"test.c line 2: continue statement outside loop\n"}},
      {"continue in a switch outside a loop",
       "void f(int x) {\nswitch (x) { case 1: continue; }\n}\n",
       {"test.c line 2: continue statement outside loop\n"}},
      {"break out of catch",
       "void f() {\nwhile (1) { catch {\nbreak;\n}; }\n}\n",
       {"test.c line 3: Cannot break out of catch { } or time_expression { }\n"}},
      {"continue out of time_expression",
       "void f() {\nwhile (1) { time_expression {\ncontinue;\n}; }\n}\n",
       {"test.c line 3: Cannot continue out of catch { } or time_expression { }\n"}},
      {"break in a loop inside catch", "void f() {\ncatch { while (1) { break; } };\n}\n", {}},

      // --- declarations
      {"inherit after a global",
       "int x;\ninherit \"base\";\n",
       {"test.c line 2: Illegal to inherit after defining global variables.\n"}},
      {"global without a type",
       "x;\n",
       {"test.c line 1: Missing type for global variable declaration\n"}},
      {"global of type void",
       "void x;\n",
       {"test.c line 1: Illegal to declare global variable of type void.\n"}},
      {"compound assignment in an initialiser",
       "int x += 1;\n",
       {"test.c line 1: Only '=' is legal in initializers.\n"}},
      {"local of type void",
       "void f() {\nvoid v;\n}\n",
       {"test.c line 2: Illegal to declare local variable of type void.\n"}},
      {"local declared twice",
       "void f() {\nint a;\nint a;\n}\n",
       {"test.c line 3: Illegal to redeclare local name 'a'\n"}},
      {"a local declared again in an inner block",
       "void f() {\nint a;\n{ int a; }\na = 1;\n}\n",
       {"test.c line 3: Illegal to redeclare local name 'a'\n"}},
      {"argument named twice",
       "void f(int a,\nint a) {\n}\n",
       {"test.c line 2: Illegal to redeclare local name 'a'\n"}},
      {"argument of type void",
       "void f(void v) {\n}\n",
       {"test.c line 1: Illegal to declare argument of type void.\n"}},
      {"argument without a name",
       "void f(int) {\n}\n",
       {"test.c line 2: Missing name for function argument\n"}},
      {"class member of type void",
       "class c { void m; }\n",
       {"test.c line 1: Illegal to declare class member of type void.\n"}},
      {"a syntax error", "void f() {\nint ;\n}\n", {"test.c line 2: syntax error\n"}},
      {"a syntax error where a body should be",
       "int f()\n5;\nint g() { return 1; }\n",
       {"test.c line 2: syntax error\n"}},
      {"an lvalue that is a call",
       "void f() {\nf() = 1;\n}\n",
       {"test.c line 2: Illegal lvalue\n"}},
      {"constant index out of an array literal",
       "mixed f() {\nreturn ({ 1, 2 })[5];\n}\n",
       {"test.c line 2: Illegal index to array constant.\n"}},
      {"constant division by zero",
       "int f() {\nreturn 1 / 0;\n}\n",
       {"test.c line 2: Divide by zero in constant\n"}},

      // --- more operator checks
      {"& of an array and an int, even unchecked",
       "f() {\nreturn ({ 1 }) & 1;\n}\n",
       {"test.c line 2: Incompatible types for & ( mixed * vs int ).\n"}},
      {"ordering of different types",
       "int f(int a, string s) {\nreturn a < s;\n}\n",
       {"test.c line 2: Arguments to < do not have compatible types : ( int vs string )\n"}},
      {"!= that is always true",
       "int f(object o) {\nreturn o != 1;\n}\n",
       {"test.c line 2: != always true because of incompatible types ( object vs int ).\n"}},
      {"mixed plus a function",
       "mixed f(mixed m, function g) {\nreturn m + g;\n}\n",
       {"test.c line 2: Bad right argument to '+' (function)\n"}},
      {"object minus int",
       "mixed f(object o) {\nreturn o - 1;\n}\n",
       {"test.c line 2: Invalid types to '-' ( object vs int )\n"}},
      {"mixed times a string",
       "mixed f(mixed m, string s) {\nreturn m * s;\n}\n",
       {"test.c line 2: Bad argument number 2 to '*': \"string \"\n"}},
      {"string divided by an int",
       "mixed f(string s) {\nreturn s / 2;\n}\n",
       {"test.c line 2: Invalid types to '/' ( string vs int )\n"}},
      {"~ of a string",
       "int f(string s) {\nreturn ~s;\n}\n",
       {"test.c line 2: Bad argument to ~: \"string \"\n"}},
      {"unary minus of a mapping",
       "mixed f(mapping m) {\nreturn -m;\n}\n",
       {"test.c line 2: Bad argument to unary '-': \"mapping \"\n"}},
      {"index of the wrong type",
       "int f(string s) {\nreturn s[\"a\"];\n}\n",
       {"test.c line 2: Bad type of index: \"string \"\n"}},
      {"index from the end of a mapping",
       "mixed f(mapping m) {\nreturn m[<1];\n}\n",
       {"test.c line 2: Illegal index for mapping.\n"}},
      {"range of an int",
       "mixed f(int i) {\nreturn i[0..1];\n}\n",
       {"test.c line 2: Bad type of argument used for range: : \"int \"\n"}},
      {"range with a string bound",
       "mixed f(string s) {\nreturn s[\"a\"..1];\n}\n",
       {"test.c line 2: Bad type of left index to range operator\n"}},
      {"constant modulo by zero",
       "int f() {\nreturn 1 % 0;\n}\n",
       {"test.c line 2: Modulo by zero constant\n"}},
      {"member that does not exist",
       "class point { int x; }\nint f(class point p) {\nreturn p->z;\n}\n",
       {"test.c line 3: Class 'point' has no member 'z'\n"}},
      {"new() with a member that does not exist",
       "class point { int x; }\nmixed f() {\nreturn new(class point, z : 1);\n}\n",
       {"test.c line 3: Class 'point' has no member 'z'\n"}},
      {"new() of an unknown class",
       "mixed f() {\nreturn new(class nothing);\n}\n",
       {"test.c line 2: Undefined class 'nothing'\n"}},
      {"a class defined twice",
       "class point { int x; }\nclass point { int y; }\n",
       {"test.c line 2: Illegal to redefine class point\n"}},

      // --- lvalues
      {"range of a range as an lvalue",
       "void f(int *a) {\na[0..2][0..1] = ({ });\n}\n",
       {"test.c line 2: Can't do range lvalue of range lvalue.\n"}},
      {"index of a range as an lvalue",
       "void f(int *a) {\na[0..2][0] = 1;\n}\n",
       {"test.c line 2: Can't do indexed lvalue of range lvalue.\n"}},
      {"an assignment as an lvalue",
       "void f(int a, int b) {\n(a = b) = 1;\n}\n",
       {"test.c line 2: Illegal lvalue, a possible lvalue is (x <assign> y)[a]\n"}},
      {"a range assignment starting a chain",
       "void f(mixed *a, mixed *b) {\n(a[0..1] = b)[0] = 1;\n}\n",
       {"test.c line 2: Illegal to have (x[a..b] <assign> y) to be the beginning of an lvalue\n"}},
      {"a syntax error before an assignment",
       "void f() {\n1 = 2;\n}\n",
       {"test.c line 2: syntax error\n", "test.c line 2: Illegal LHS\n"}},

      // --- calls of this file's functions
      {"spreading into a non-varargs function",
       "int f(int a) { return a; }\nint g(mixed *x) {\nreturn f(x...);\n}\n",
       {"test.c line 3: Illegal to pass a variable number of arguments to non-varargs function "
        "f\n\n"}},
      {"a function only called stays a prototype", "f() { g(); }\nvoid h() {\ng();\n}\n", {}},
      {"an inherited function that does not exist",
       "void f() {\n::nothing();\n}\n",
       {"test.c line 2: No such inherited function ::nothing\n"}},

      // --- declarations
      {"argument without a type in a checked function",
       "void f(x) {\n}\n",
       {"test.c line 1: Missing type for argument\n"}},
      {"compound assignment in a local initialiser",
       "void f() {\nint x += 1;\n}\n",
       {"test.c line 2: Only '=' is allowed in initializers.\n"}},
      {"for head initialiser of the wrong type",
       "void f() {\nfor (int i = \"a\"; ; ) break;\n}\n",
       {"test.c line 2: Type mismatch ( int vs string ) when initializing.\n"}},
      {"division by zero in a label",
       "void f(int x) {\nswitch (x) { case 1 / 0: break; }\n}\n",
       {"test.c line 2: Division by zero\n"}},
      {"function defined twice",
       "void f() { }\nvoid f() { }\n",
       {"test.c line 2: Redeclaration of function f.\n"}},

      // --- function pointers
      {"a local variable as a pointer",
       "void f() {\nint x;\nfunction g = (: x :);\n}\n",
       {"test.c line 3: Illegal to use local variable in a functional.\n"}},
      {"a local variable inside a functional",
       "void f() {\nint x;\nfunction g = (: x + $1 :);\n}\n",
       {"test.c line 3: Illegal to use local variable in functional.\n"}},
      {"an anonymous function of another type",
       "void f() {\nmixed g = int(int a) { return a; };\n}\n",
       {"test.c line 2: Reserved type name unexpected.\n"}},
      {"an anonymous varargs function",
       "void f() {\nfunction g = function(mixed *a ...) { return a; };\n}\n",
       {"test.c line 2: Anonymous varargs functions aren't implemented\n"}},
      {"a pointer to a name that means nothing",
       "void f() {\nfunction g = (: nothing :);\n}\n",
       {"test.c line 2: Undefined variable 'nothing'\n"}},
      {"an efun pointer with too many arguments",
       "void f() {\nfunction g = (: strlen, \"a\", \"b\" :);\n}\n",
       {"test.c line 2: Too many arguments to strlen\n"}},
      {"an efun pointer with a bad argument",
       "void f() {\nfunction g = (: strlen, 1 :);\n}\n",
       {"test.c line 2: Bad argument 1 to efun strlen()\n"}},

      // --- the six-error cap
      {"the seventh error is not logged",
       "void f() {\nreturn a1;\nreturn a2;\nreturn a3;\nreturn a4;\nreturn a5;\nreturn a6;\nreturn "
       "a7;\n}\n",
       {"test.c line 2: Undefined variable 'a1'\n", "test.c line 3: Undefined variable 'a2'\n",
        "test.c line 4: Undefined variable 'a3'\n", "test.c line 5: Undefined variable 'a4'\n",
        "test.c line 6: Undefined variable 'a5'\n", "test.c line 7: Undefined variable 'a6'\n"}},
  };
  return cases;
}

// Runs one row from a fresh setup(), which keeps the messages of the row before out of the
// comparison. The checks are EXPECTs, so a failing row is reported under its `what` and the
// caller's loop goes on to the next one. The limit tests further down use it as well as the big
// table.
void expect_logged(const error_case &c) {
  grammar_test::setup();
  program *prog = compile_text(c.source);
  EXPECT_EQ(messages(), c.logged) << c.what;
  // Any logged error fails the compilation; a clean one succeeds.
  EXPECT_EQ(prog != nullptr, c.logged.empty()) << c.what;
  // Guarded by the pointer and not by `logged`: a row that should have failed but compiled still
  // has a program to free.
  if (prog) free_prog(prog, 1);
}

TEST(GrammarErrors, EachSourceLogsExactlyItsMessages) {
  for (const auto &c : error_cases()) expect_logged(c);
}

// The logger is optional. Without it the `break` outside a loop must still make the compilation
// fail, while nothing arrives in messages(), because that list is filled through the hook.
TEST(GrammarErrors, MessagesGoToTheDebugLogWithoutALogger) {
  grammar_test::setup();
  // Cleared after setup() and not put back here. The tests that follow call setup() first and then
  // expect messages again, so setup() has to install the hook anew.
  compile_log_hook = nullptr;
  program *prog = compile_text("void f() {\nbreak;\n}\n");
  EXPECT_EQ(prog, nullptr);
  EXPECT_TRUE(messages().empty());
}

// The name given to compile_text must come back unaltered in two places: as the logger's own file
// argument, collected in log_files(), and at the head of the message text.
TEST(GrammarErrors, LoggerReceivesTheFileName) {
  grammar_test::setup();
  program *prog = compile_text("void f() {\nbreak;\n}\n", "dir/room.c");
  EXPECT_EQ(prog, nullptr);
  // An ASSERT, since the lines below index element 0 and must not do so on an empty list.
  ASSERT_EQ(grammar_test::log_files().size(), 1u);
  EXPECT_EQ(grammar_test::log_files()[0], "dir/room.c");
  EXPECT_EQ(messages()[0], "dir/room.c line 2: break statement outside loop\n");
}

// Same fields as error_case, but here `logged` says nothing about success. The table's user
// decides that: the rows for warnings must all yield a program, the rows for error contexts must
// all yield none.
struct warning_case {
  const char *what;
  std::string source;
  std::vector<std::string> logged;
};

TEST(GrammarErrors, WarningsNeedThePragmaAndNeverFail) {
  const std::string W = "#pragma warnings\n";
  const std::vector<warning_case> cases = {
      {"extra semicolon",
       W + "void f() { }\n;\n",
       {"test.c line 3: Warning: Extra ';'. Ignored.\n"}},
      {"extra semicolon without the pragma", "void f() { }\n;\n", {}},
      {"non-void function without a value",
       W + "int f() {\nreturn;\n}\n",
       {"test.c line 3: Warning: Non-void functions must return a value.\n"}},
      {"remainder argument that is no array",
       W + "void f(int a, int b ...) {\n}\n",
       {"test.c line 2: Warning: Variable to hold remainder of arguments should be an array.\n"}},
      {"negative constant index",
       W + "mixed f(int *a) {\nreturn a[-1];\n}\n",
       {"test.c line 3: Warning: A negative constant in arr[x] no longer means indexing from the "
        "end.  "
        "Use arr[<x]\n"}},
      {"?: with different types",
       W + "mixed f(int c) {\nreturn c ? 1 : \"a\";\n}\n",
       {"test.c line 3: Warning: Types in ?: do not match ( int vs string ).\n"}},
      {"negative constant range end",
       W + "mixed f(int *a) {\nreturn a[0..-1];\n}\n",
       {"test.c line 3: Warning: A negative constant as the second element of arr[x..y] no longer "
        "means "
        "indexing from the end.  Use arr[x..<y]\n"}},
      {"functional returning a string",
       W + "function f() {\nreturn (: \"text\" :);\n}\n",
       {"test.c line 3: Warning: Function pointer returning string constant is NOT a function "
        "call\n"}},
      {"bitwise or of comparisons",
       W + "int f(int a, int b) {\nreturn (a < b) | (b < a);\n}\n",
       {"test.c line 3: Warning: bitwise operation on boolean values.\n"}},
  };
  for (const auto &c : cases) {
    grammar_test::setup();
    program *prog = compile_text(c.source);
    EXPECT_EQ(messages(), c.logged) << c.what;
    // Needed beside the log check: a warning treated as an error could log the right text and
    // still return null.
    EXPECT_NE(prog, nullptr) << c.what;
    if (prog) free_prog(prog, 1);
  }
}

TEST(GrammarErrors, ErrorContextShowsWhereTheParserStood) {
  grammar_test::setup();
  program *prog = compile_text("#pragma show_error_context\nvoid f() {\nint ;\n}\n");
  EXPECT_EQ(prog, nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "test.c line 3: syntax error before the end of line\n");
}

// The first three rows are syntax errors and say "before"; the last two are faults found in a
// complete call and say "around". The call with a spread argument is also in the table of errors,
// where its message ends in two newlines; here the context stands between them, at the start of
// the second line.
TEST(GrammarErrors, ErrorContextForms) {
  const std::string E = "#pragma show_error_context\n";
  // The quoted text is what follows the offending token, blanks included: after the first `;` of
  // `int x = ;  return x; }` two blanks remain, which together with the one after "before" make
  // three. A longer rest is cut at 20 characters, so " return x + x + x + x + x; }" is quoted up
  // to the blank after its third `+`.
  const std::vector<warning_case> cases = {
      {"the rest of the line",
       E + "void f() {\nint x = ;  return x; }\n",
       {"test.c line 3: syntax error before   return x; }\n"}},
      {"at most twenty characters",
       E + "void f() {\nint x = ; return x + x + x + x + x; }\n",
       {"test.c line 3: syntax error before  return x + x + x + \n"}},
      {"the end of the file",
       E + "void f() {\n",
       {"test.c line 3: syntax error before the end of file\n"}},
      {"a message ending in a newline puts the context on the next line",
       E + "int f(int a) { return a; }\nint g(mixed *x) {\nreturn f(x...);\n}\n",
       {"test.c line 4: Illegal to pass a variable number of arguments to non-varargs function f\n "
        "around ;\n"}},
      {"without a look-ahead token",
       E + "int f(int a) { return a; }\nint g() {\nreturn f(1, 2);\n}\n",
       {"test.c line 4: Wrong number of arguments to f\n    Expected: 1  Got: 2 around ;\n"}},
  };
  for (const auto &c : cases) {
    grammar_test::setup();
    program *prog = compile_text(c.source);
    EXPECT_EQ(messages(), c.logged) << c.what;
    EXPECT_EQ(prog, nullptr) << c.what;
  }
}

// Depth has to be the one difference between failing and compiling: both sources come from the
// same generator, and 700 levels must fail where 150 succeed. Compiling the shallow one second
// also shows that an overflow does not spoil the next compilation.
TEST(GrammarErrors, NestingDeeperThanTheParserStackOverflows) {
  // Lines of 50 parentheses keep every line short.
  auto nested = [](int depth) {
    // The result is `depth` opening parentheses, a 1 and as many closing ones, so the expression
    // is balanced and valid at any depth; the parser's stack is all that can refuse it.
    std::string open, close;
    for (int i = 0; i < depth; i++) {
      open += '(';
      close += ')';
      // First true at i = 49, the fiftieth parenthesis, and then at every fiftieth after it. A
      // depth of 700 gives 14 breaks on each side, a depth of 150 gives 3.
      if (i % 50 == 49) {
        open += '\n';
        close += '\n';
      }
    }
    return "int f() {\nreturn " + open + "1" + close + ";\n}\n";
  };
  grammar_test::setup();
  program *prog = compile_text(nested(700));
  EXPECT_EQ(prog, nullptr);
  // Exactly one message: the overflow ends the parse, with no run of follow-up errors from the
  // parentheses still unread.
  ASSERT_EQ(messages().size(), 1u) << grammar_test::joined_messages();
  const std::string &m = messages()[0];
  // rfind with position 0 can match only at the very start, so this is a prefix test. The line
  // number is left open, because the line on which the stack runs out depends on the parser's
  // limit and grammar; the text after it is looked up separately.
  EXPECT_EQ(m.rfind("test.c line ", 0), 0u) << m;
  EXPECT_NE(m.find(": yacc stack overflow\n"), std::string::npos) << m;

  // Well below the limit the same shape compiles.
  grammar_test::setup();
  prog = compile_text(nested(150));
  EXPECT_TRUE(messages().empty()) << grammar_test::joined_messages();
  ASSERT_NE(prog, nullptr);
  free_prog(prog, 1);
}

}  // namespace

namespace {

// The base program is compiled once and shared by the rows. A private function gives a different
// message when called by its plain name and when called through `::`, so both ways are listed,
// next to a visible function reached through `priv::`, the last part of the inherited path.
TEST(GrammarErrors, PrivateNamesOfAnInheritedProgram) {
  grammar_test::setup();
  program *base = compile_text(
      "private int secret;\nint visible() { return 1; }\nprivate int hidden_fn() { return 2; }\n",
      "lib/priv.c");
  ASSERT_NE(base, nullptr) << grammar_test::joined_messages();
  const std::string head = "inherit \"/lib/priv\";\n";
  const error_case cases[] = {
      {"a private variable",
       head + "int f() {\nreturn secret;\n}\n",
       {"test.c line 3: Illegal to use private variable 'secret'\n"}},
      {"a private function",
       head + "int f() {\nreturn hidden_fn();\n}\n",
       {"test.c line 3: Illegal to call private function 'hidden_fn'\n"}},
      {"a private function through ::",
       head + "int f() {\nreturn ::hidden_fn();\n}\n",
       {"test.c line 3: Called function is private.\n"}},
      {"a visible function through the last path part",
       head + "int f() {\nreturn priv::visible() + ::visible();\n}\n",
       {}},
      {"an inherit that is not there",
       head + "int f() {\nreturn other::visible();\n}\n",
       {"test.c line 3: No such inherited function other::visible\n"}},
  };
  for (const auto &c : cases) {
    grammar_test::setup();
    // Entered for each row after setup() and before the compile; without the entry the inherit
    // would stop the parse silently, and the expected message would never be logged.
    grammar_test::loaded()["lib/priv"] = base;
    program *prog = compile_text(c.source);
    EXPECT_EQ(messages(), c.logged) << c.what;
    EXPECT_EQ(prog != nullptr, c.logged.empty()) << c.what;
    if (prog) free_prog(prog, 1);
  }
  // Emptied before `base` is freed, so that no later test can find a dead program under
  // "lib/priv".
  grammar_test::loaded().clear();
  free_prog(base, 1);
}

// One function reaching a file through two inherits: under the warnings
// pragma the compilation names both definitions, the inherit each came
// through, and the one kept; a definition of its own silences it.
TEST(GrammarErrors, AFunctionInheritedTwiceIsReported) {
  grammar_test::setup();
  program *a = compile_text("int f() { return 1; }\n", "lib/a.c");
  program *b = compile_text("int f() { return 2; }\n", "lib/b.c");
  // Has to be in the table before m.c is compiled, since m.c inherits it. lib/b is not entered
  // yet, and m.c defines just g(), so the f() that m.c passes on is the one from /lib/a.c.
  grammar_test::loaded()["lib/a"] = a;
  program *m = compile_text("inherit \"/lib/a\";\nint g() { return 0; }\n", "lib/m.c");
  ASSERT_TRUE(a && b && m) << grammar_test::joined_messages();
  const std::string W = "#pragma warnings\n";
  const error_case cases[] = {
      {"two direct inherits",
       W + "inherit \"/lib/a\";\ninherit \"/lib/b\";\nint x;\n",
       {"test.c line 5: Warning: f() inherited from both /lib/b.c and /lib/a.c; "
        "using the definition in /lib/b.c.\n"}},
      {"the earlier one through another inherit",
       W + "inherit \"/lib/m\";\ninherit \"/lib/b\";\nint x;\n",
       {"test.c line 5: Warning: f() inherited from both /lib/b.c and /lib/a.c (via /lib/m.c); "
        "using the definition in /lib/b.c.\n"}},
      {"the later one through another inherit",
       W + "inherit \"/lib/b\";\ninherit \"/lib/m\";\nint x;\n",
       {"test.c line 5: Warning: f() inherited from both /lib/a.c (via /lib/m.c) and /lib/b.c; "
        "using the definition in /lib/m.c.\n"}},
      {"defined here as well",
       W + "inherit \"/lib/a\";\ninherit \"/lib/b\";\nint f() { return 3; }\n",
       {}},
      {"without the pragma", "inherit \"/lib/a\";\ninherit \"/lib/b\";\nint x;\n", {}},
  };
  for (const auto &c : cases) {
    grammar_test::setup();
    grammar_test::loaded()["lib/a"] = a;
    grammar_test::loaded()["lib/b"] = b;
    grammar_test::loaded()["lib/m"] = m;
    program *prog = compile_text(c.source);
    EXPECT_EQ(messages(), c.logged) << c.what;
    // Inheriting a function twice is allowed, so each row must give a program, with or without the
    // warning.
    EXPECT_NE(prog, nullptr) << c.what;
    if (prog) free_prog(prog, 1);
  }
  grammar_test::loaded().clear();
  // m inherits from a, so it is freed before it.
  free_prog(m, 1);
  free_prog(b, 1);
  free_prog(a, 1);
}

// Classes K<from> to K<to - 1>, one line each, with members sized by their
// number so that a class taken for another shows in its member count.
std::string classes(int from, int to) {
  std::string text;
  for (int i = from; i < to; i++) {
    text += "class K" + std::to_string(i) + " {";
    // Runs i % 3 + 1 times: K30 gets m0 alone, K31 gets m0 and m1, K32 gets m0 to m2. Neighbouring
    // classes therefore always differ in size.
    for (int m = 0; m <= i % 3; m++) text += " int m" + std::to_string(m) + ";";
    text += " }\n";
  }
  return text;
}

// The limit of 32 is tried from both sides, with a program's own classes alone and with 20 of them
// inherited. In each case the last class that fits is used and the next one is refused.
TEST(GrammarErrors, ClassLimitCountsInheritedClasses) {
  const std::string refused =
      "Too many classes: at most 32 in one program, inherited ones included (K32)\n";
  // Uses the last class that fits, K31, through its member m1. K30 has no m1, so an index off by
  // one would not compile.
  const std::string use_last =
      "int f() {\nclass K31 k = new(class K31, m1 : 1);\nreturn k->m1;\n}\n";
  grammar_test::setup();
  program *base = compile_text(classes(0, 20), "lib/twenty.c");
  ASSERT_NE(base, nullptr) << grammar_test::joined_messages();
  const std::string head = "inherit \"/lib/twenty\";\n";
  const error_case cases[] = {
      {"32 classes of its own", classes(0, 32) + use_last, {}},
      {"the 33rd", classes(0, 33), {"test.c line 33: " + refused}},
      {"20 inherited and 12 of its own", head + classes(20, 32) + use_last, {}},
      {"20 inherited and 13 of its own", head + classes(20, 33), {"test.c line 14: " + refused}},
  };
  for (const auto &c : cases) {
    grammar_test::setup();
    grammar_test::loaded()["lib/twenty"] = base;
    // expect_logged calls setup() again, so the entry made above has to survive that call, or the
    // rows with an inherit would get no program. This is also why loaded() is emptied by hand
    // after the loop.
    expect_logged(c);
  }
  grammar_test::loaded().clear();
  free_prog(base, 1);
}

// The counterpart of ErrorContextShowsWhereTheParserStood: there the parser holds the `;` it
// cannot use and says "before", here the `break;` is complete and the message says "around".
TEST(GrammarErrors, ContextAroundWhenNoTokenIsHeld) {
  grammar_test::setup();
  // The error is found on a reduction the parser makes without a look-ahead.
  program *prog = compile_text("#pragma show_error_context\nvoid f() {\nbreak;\n}\n");
  EXPECT_EQ(prog, nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "test.c line 3: break statement outside loop around the end of line\n");
}

}  // namespace

namespace {

TEST(GrammarErrors, InheritedArgumentTypesAreCheckedWhenKept) {
  struct base_case {
    const char *what;
    const char *pragma;
    std::vector<std::string> logged;
  };
  const base_case cases[] = {
      {"types kept",
       "#pragma save_types\n",
       {"test.c line 3: Bad type for argument 1 of take ( int vs string )\n"}},
      {"types not kept", "", {}},
  };
  for (const auto &c : cases) {
    grammar_test::setup();
    program *base =
        compile_text(std::string(c.pragma) + "int take(int a) { return a; }\n", "keeper.c");
    ASSERT_NE(base, nullptr) << grammar_test::joined_messages();
    // Started afresh between the two compilations, so that the messages compared below come from
    // the derived program and the base is known to be clean of them only through the ASSERT above.
    grammar_test::setup();
    grammar_test::loaded()["keeper"] = base;
    program *prog =
        compile_text("inherit \"keeper\";\nint f() {\nreturn take(\"x\") + take(1, 2);\n}\n");
    std::vector<std::string> expected = c.logged;
    // Follows the type message, if there is one, because `take("x")` stands to the left of
    // `take(1, 2)` in the source. It is added here since both rows expect it.
    expected.push_back(
        "test.c line 3: Wrong number of arguments to take\n    Expected: 1  Got: 2\n");
    EXPECT_EQ(messages(), expected) << c.what;
    EXPECT_EQ(prog, nullptr) << c.what;
    grammar_test::loaded().clear();
    free_prog(base, 1);
  }
}

}  // namespace

namespace {

// many_locals(3) gives "int v0, v1, v2;" and a newline. All names share one declaration on one
// line, so the line numbers after it do not depend on n. With n = 0 the text would be "int ;",
// which is a syntax error.
std::string many_locals(int n) {
  std::string decl = "int ";
  for (int i = 0; i < n; i++) decl += (i ? ", v" : "v") + std::to_string(i);
  return decl + ";\n";
}

TEST(GrammarErrors, LocalVariableLimit) {
  // Names count from 0, so v99 is the hundredth local, and assigning to it shows that the last
  // slot can be used. In the third row `x` is logged on both lines, where the table of errors
  // expects an undefined name once: with all hundred slots taken, the second use is reported like
  // the first.
  const error_case cases[] = {
      {"a hundred locals are fine", "void f() {\n" + many_locals(100) + "v99 = 1;\n}\n", {}},
      {"the hundred-and-first",
       "void f() {\n" + many_locals(101) + "}\n",
       {"test.c line 2: Too many local variables\n"}},
      {"an undefined name when no slot is left",
       "void f() {\n" + many_locals(100) + "x = 1;\nx = 2;\n}\n",
       {"test.c line 3: Undefined variable 'x'\n", "test.c line 4: Undefined variable 'x'\n"}},
  };
  for (const auto &c : cases) expect_logged(c);
}

// (: ... :) using $1 to $n, with `values` $(...) values before them.
std::string functional_source(int n, int values) {
  // functional_source(250, 2) gives `(: $250 + $(0) + $(1) :)`. Naming the highest parameter is
  // enough to claim all those below it, so no long argument list has to be written out.
  std::string e = "$" + std::to_string(n);
  for (int i = 0; i < values; i++) e += " + $(" + std::to_string(i) + ")";
  return "void f() {\nfunction g = (: " + e + " :);\n}\n";
}

TEST(GrammarErrors, FunctionalParameterLimit) {
  // One message, not two: the adjacent literals are joined by the compiler, and there is a single
  // newline at the end.
  const std::string too_many =
      "test.c line 2: Too many parameters in functional: $n and $(...) values together at most "
      "255.\n";
  // Parameters and $(...) values share 255 slots: 250 + 5 just fits and 250 + 6 = 256 does not.
  // $256 alone gets the same message, while $257 gets a different one, so the two limits lie one
  // apart and have to be tested separately.
  const error_case cases[] = {
      {"$255 is the last parameter", functional_source(255, 0), {}},
      {"$256 has no argument slot", functional_source(256, 0), {too_many}},
      {"$(...) values take slots before the parameters", functional_source(250, 5), {}},
      {"one value too many", functional_source(250, 6), {too_many}},
      {"past the lexer's own limit",
       functional_source(257, 0),
       {"test.c line 2: only 256 parameters allowed.\n"}},
  };
  for (const auto &c : cases) expect_logged(c);
}

}  // namespace
