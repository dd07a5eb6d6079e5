// Lexer tests: token streams and semantic values of small source texts, the
// literal scanners at their edges, function-pointer openings, and the
// identifier table's meanings across compilations.
#include <string>
#include <vector>

#include "efuns/efun_table.h"
#include "bytecode/instrs.h"
#include "lex_test_support.h"

namespace {

using lex_test::LexFixture;

// Both expectations are compared exactly and in order; an empty message list demands that the
// source lexes silently.
struct lex_case {
  const char *source;
  std::string tokens;
  std::vector<std::string> messages;
};

class LexerTest : public LexFixture {
 protected:
  // Every case overwrites main.c, but identifiers are only cleaned up in TearDown, so the cases of
  // one test share the table. The trace names the failing source, and the remaining cases still
  // run.
  void run_cases(const std::vector<lex_case> &cases) {
    for (const lex_case &c : cases) {
      SCOPED_TRACE(c.source);
      lex_test::lex_result r = lex_text(c.source);
      EXPECT_EQ(r.tokens, c.tokens);
      EXPECT_EQ(r.messages, c.messages);
    }
  }
};

// A leading zero does not mean octal: 010 is 10. Decimal and hex values above 2147483647 are
// clamped to it without a message, and since the minus is a token of its own, -2147483648 comes
// out as - and 2147483647. A dot followed by a second dot is left out of the number, which keeps
// 1..5 a range, while "3." is a real.
TEST_F(LexerTest, Numbers) {
  run_cases({
      {"0 7 010 0x1F 0X1f 0xff", "N(0) N(7) N(10) N(31) N(31) N(255)", {}},
      {"2147483647 2147483648 4294967296 99999999999999999999",
       "N(2147483647) N(2147483647) N(2147483647) N(2147483647)",
       {}},
      {"0x7fffffff 0x80000000 0xffffffffff", "N(2147483647) N(2147483647) N(2147483647)", {}},
      {"-2147483648", "- N(2147483647)", {}},
      {"1.5 0.25 3.", "R(1.5) R(0.25) R(3)", {}},
      {"1..5", "N(1) .. N(5)", {}},
      {"arr[1..3]", "I(arr) [ N(1) .. N(3) ]", {}},
      {"x[2..]", "I(x) [ N(2) .. ]", {}},
  });
}

// Octal escapes are base 8, so \101 is 64 + 1 = 65. A malformed constant still yields N(0) after
// its error, so the token stream goes on. The last case uses a stray $ as a probe: its message
// carries the line number and shows that the escaped newline was counted.
TEST_F(LexerTest, CharacterConstants) {
  run_cases({
      {"'a' ' ' '0'", "N(97) N(32) N(48)", {}},
      {"'\\n' '\\t' '\\r' '\\b' '\\a' '\\e'", "N(10) N(9) N(13) N(8) N(7) N(27)", {}},
      {"'\\'' '\\\"' '\\\\'", "N(39) N(34) N(92)", {}},
      {"'\\101' '\\0' '\\377' '\\x41' '\\xff'", "N(65) N(0) N(255) N(65) N(255)", {}},
      {"'ab' x", "N(0) I(x)", {"main.c:1: Illegal character constant"}},
      {"'a", "N(0)", {"main.c:1: Illegal character constant"}},
      {"'\\\n' $", "N(10) $", {"main.c:2: $var illegal outside of function pointer."}},
  });
}

TEST_F(LexerTest, EscapeWarningsNeedThePragma) {
  run_cases({
      {"#pragma warnings\n'\\x' '\\400' '\\x100' '\\q'",
       "N(120) N(120) N(120) N(113)",
       {"main.c:2: warning: \\x must be followed by a valid hex value; interpreting as 'x' "
        "instead.",
        "main.c:2: warning: Illegal character constant.",
        "main.c:2: warning: Illegal character constant.", "main.c:2: warning: Unknown \\ escape."}},
      {"'\\x' '\\q'", "N(120) N(113)", {}},
      {"#pragma warnings\n\"a\\'b\" \"\\400\" \"\\x100\" \"\\x\" \"\\q\"",
       "S(a'b) S(x) S(x) S(x) S(q)",
       {"main.c:2: warning: Unknown \\ escape.",
        "main.c:2: warning: Illegal character constant in string.",
        "main.c:2: warning: Illegal character constant.",
        "main.c:2: warning: \\x must be followed by a valid hex value; interpreting as 'x' "
        "instead.",
        "main.c:2: warning: Unknown \\ escape."}},
  });
}

TEST_F(LexerTest, Strings) {
  run_cases({
      {"\"plain\" \"\"", "S(plain) S()", {}},
      {"\"a\\tb\\nc\\\"d\\\\e\\e\"", "S(a\\tb\\nc\"d\\e\\x1b)", {}},
      {"\"\\101\\x42\"", "S(AB)", {}},
      {"\"ab\\\ncd\" $", "S(abcd) $", {"main.c:2: $var illegal outside of function pointer."}},
      {"\"ab\ncd\" $", "S(ab\\ncd) $", {"main.c:2: $var illegal outside of function pointer."}},
      {"\"a\" \"b\"", "S(a) S(b)", {}},
      {"\"never closed", "S(never closed)", {"main.c:1: End of file in string"}},
  });
}

TEST_F(LexerTest, StringLengthLimit) {
  // a source line holds at most 1023 characters, so the text is continued
  std::string a(600, 'a'), b(422, 'b');
  // 600 + 422 = 1022 characters is the longest text accepted here; the one more added below makes
  // 1023 and is refused.
  lex_test::lex_result r = lex_text("\"" + a + "\\\n" + b + "\"\n");
  EXPECT_EQ(r.tokens, "S(" + a + b + ")");
  EXPECT_TRUE(r.messages.empty());
  b += 'b';
  r = lex_text("\"" + a + "\\\n" + b + "\" x\n");
  EXPECT_EQ(r.messages, std::vector<std::string>{"main.c:2: String too long"});
  // The error ends the input: the x after the closing quote is never delivered.
  EXPECT_EQ(r.tokens.find("I(x)"), std::string::npos);
}

TEST_F(LexerTest, OperatorsAndPunctuation) {
  run_cases({
      {"!= %= && &= *= ++ += -- -= -> .. ... /= :: << <<= <= == >= >> >>= ^= |= ||",
       "!= A(5) && A(6) A(3) ++ A(1) -- A(2) -> .. ... A(4) :: << A(9) O(0) == O(1) >> A(10) "
       "A(7) A(8) ||",
       {}},
      {"! % & * + - / : < = > ^ | ) [ ] { } , ; ? ~ $",
       "! % & * + - / : < A(0) O(2) ^ | ) [ ] { } , ; ? ~ $",
       {"main.c:1: $var illegal outside of function pointer."}},
      {"a/*c*/b//d\nc", "I(a) I(b) I(c)", {}},
      {"` . #", "     ", {}},
  });
}

// Blanks and newlines may stand between the parenthesis and the bracket that make up one opening
// token. "(::" must split as ( and ::, otherwise a call such as (::f) would start a function
// pointer. There is no closing counterpart: ":)" arrives as two tokens.
TEST_F(LexerTest, OpeningParentheses) {
  run_cases({
      {"({ 1 }) ( { 2 }) (\n[ 3 ])", "({ N(1) } ) ({ N(2) } ) ([ N(3) ] )", {}},
      {"(::f)", "( :: I(f) )", {}},
      {"(: 1 :)", "(: N(1) : )", {}},
      {"( x )", "( I(x) )", {}},
  });
}

// Words are matched whole, so interface and integer stay identifiers although both begin with int.
TEST_F(LexerTest, ReservedWordsAndTheirValues) {
  run_cases({
      {"int float string object mapping mixed void function buffer",
       "T(4) T(9) T(5) T(6) T(7) T(1) T(3) T(8) T(10)",
       {}},
      {"static nomask private protected public varargs",
       "M(0x200) M(0x400) M(0x800) M(0x1000) M(0x2000) M(0x4000)",
       {}},
      {"if else switch case default while do for foreach in break continue return inherit class "
       "new efun sscanf parse_command catch time_expression",
       "if else switch case default while do for foreach in break continue return inherit class "
       "new efun sscanf parse_command catch time_expression",
       {}},
      {"interface integer", "I(interface) I(integer)", {}},
  });
}

TEST_F(LexerTest, AsmStaysReserved) {
  lex_test::lex_result r = lex_text("int asm;\n");
  // never an identifier: the parser gets a token no rule accepts
  EXPECT_EQ(r.tokens, "T(4)   ;");
  ident_entry *ihe = lookup_ident("asm");
  ASSERT_NE(ihe, nullptr);
  EXPECT_TRUE(ihe->token & IHE_RESWORD);
  // Asking for a global entry returns the reserved word's own entry, so no second asm can be added
  // beside it.
  EXPECT_EQ(find_or_add_ident("asm", FOA_GLOBAL_SCOPE), ihe);
}

TEST_F(LexerTest, EfunNamesAreDefinedNames) {
  lex_test::lex_result r = lex_text("write this_player unknown_name\n");
  EXPECT_EQ(r.tokens, "D(write) D(this_player) I(unknown_name)");
  ident_entry *ihe = lookup_ident("write");
  ASSERT_NE(ihe, nullptr);
  EXPECT_TRUE(ihe->token & IHE_EFUN);
  // sem_value counts the meanings a name has; here the efun is the only one.
  EXPECT_EQ(ihe->sem_value, 1);
  EXPECT_EQ(ihe->efun_slot, lookup_predef("write"));
}

// Gives a name a meaning the way the program assembly does.
ident_entry *give_meaning(const char *name, int16_t ident_entry::*slot, int value) {
  // Locals ask for an entry with its own copy of the name, see LocalNamesAreCopied.
  ident_entry *ihe = find_or_add_ident(
      name, slot == &ident_entry::local_slot ? FOA_NEEDS_MALLOC : FOA_GLOBAL_SCOPE);
  ihe->*slot = static_cast<int16_t>(value);
  // Slot and count must change together: lookup_ident does not find an entry whose count is zero.
  ihe->sem_value++;
  return ihe;
}

TEST_F(LexerTest, NamedFunctionPointers) {
  write_file("main.c", "");
  lex_file("main.c");  // a compilation is open from here on
  give_meaning("foo", &ident_entry::function_slot, 3);
  give_meaning("g", &ident_entry::global_slot, 2);
  give_meaning("x", &ident_entry::local_slot, 5);
  ident_entry *simul = find_or_add_perm_ident("my_simul");
  simul->token |= IHE_SIMUL;
  simul->simul_slot = 4;
  simul->sem_value = 1;
  // Looked up rather than written as a number, since the slot depends on the efun table.
  int write_slot = lookup_predef("write");
  // The value packs slot and kind as slot * 256 + kind, so foo in slot 3 gives 768 + FP_LOCAL. A
  // function name is folded into the opening when ":)" or a comma follows; a variable only before
  // ":)", so "(: x, 1 :)" opens plainly and x comes as a token of its own. Any other continuation,
  // such as foo + 1, also opens plainly. Newlines and macros before the name are seen through.
  std::vector<lex_case> cases = {
      {"(: foo :)", "F(" + std::to_string(3 * 256 + FP_LOCAL) + ") : )", {}},
      {"(: foo, 1 :)", "F(" + std::to_string(3 * 256 + FP_LOCAL) + ") , N(1) : )", {}},
      {"(:\n  foo :)", "F(" + std::to_string(3 * 256 + FP_LOCAL) + ") : )", {}},
      {"(: x :)", "F(" + std::to_string(5 * 256 + FP_L_VAR) + ") : )", {}},
      {"(: x, 1 :)", "(: D(x) , N(1) : )", {}},
      {"(: g :)", "F(" + std::to_string(2 * 256 + FP_G_VAR) + ") : )", {}},
      {"(: g, 1 :)", "(: D(g) , N(1) : )", {}},
      {"(: write :)", "F(" + std::to_string(write_slot * 256 + FP_EFUN) + ") : )", {}},
      {"(: my_simul :)", "F(" + std::to_string(4 * 256 + FP_SIMUL) + ") : )", {}},
      {"(: foo + 1 :)", "(: D(foo) + N(1) : )", {}},
      {"(: unknown($1) :)", "(: I(unknown) ( P(0) ) : )", {}},
      {"(: return :)", "(: return : )", {}},
      {"#define FN foo\n(: FN :)", "F(" + std::to_string(3 * 256 + FP_LOCAL) + ") : )", {}},
  };
  // The meanings given above survive from one lexed file to the next, because
  // free_unused_identifiers does not run until TearDown.
  for (const lex_case &c : cases) {
    SCOPED_TRACE(c.source);
    write_file("t.c", c.source);
    lex_test::lex_result r = lex_file("t.c");
    EXPECT_EQ(r.tokens, c.tokens);
    EXPECT_EQ(r.messages, c.messages);
  }
  // The table lives as long as the process, so the made-up simul meaning is taken back by hand
  // before other tests use it.
  simul->sem_value = 0;
  simul->simul_slot = -1;
}

// Source parameters count from 1 and token values from 0: $1 is P(0) and $256, the last one
// allowed, is P(255). $0 and $257 are reported and both yield P(0). A $ before a parenthesis is no
// parameter and stays a plain character.
TEST_F(LexerTest, ParametersInFunctionPointers) {
  run_cases({
      {"$1", "$ N(1)", {"main.c:1: $var illegal outside of function pointer."}},
      {"(: $1 + $2 :)", "(: P(0) + P(1) : )", {}},
      {"(: $0 :)", "(: P(0) : )", {"main.c:1: In function parameter $num, num must be >= 1."}},
      {"(: $256 $257 :)", "(: P(255) P(0) : )", {"main.c:1: only 256 parameters allowed."}},
      {"(: $(x) :)", "(: $ ( I(x) ) : )", {}},
  });
  // the context remembers the highest $n
  write_file("m.c", "(: $3 $1");
  // Driven by hand, because lex_file would end the file before the function context could be
  // inspected.
  int fd = open("m.c", O_RDONLY);
  file_name_ = "m.c";
  current_file = file_name_.data();
  start_new_file(fd);
  lex_value v;
  EXPECT_EQ(lex_next_token(&v), LEX_FUNCTION_OPEN);
  EXPECT_EQ(lex_next_token(&v), LEX_PARAMETER);
  EXPECT_EQ(lex_next_token(&v), LEX_PARAMETER);
  ASSERT_NE(current_function_context, nullptr);
  // $3 came first and $1 after it, so the field holds the maximum and not the latest number.
  EXPECT_EQ(current_function_context->num_parameters, 3);
  // an anonymous function's context refuses $n
  push_function_context();
  current_function_context->num_parameters = FUNCTION_CONTEXT_ANONYMOUS;
  lex_test::messages().clear();
  // Feeds more text to the lexer while the file is still open, so the pushed context is the one in
  // force when $1 is read.
  add_input("$1");
  EXPECT_EQ(lex_next_token(&v), '$');
  EXPECT_EQ(lex_test::messages(),
            std::vector<std::string>{"m.c:1: $var illegal inside anonymous function pointer."});
  end_new_file();
  scratch_destroy();
  close(fd);
  current_file = nullptr;
}

// Eleven openings produce one error, for the eleventh, yet all eleven tokens are delivered.
TEST_F(LexerTest, FunctionPointersNestTenDeep) {
  std::string source;
  for (int i = 0; i < 11; i++) source += "(: ";
  lex_test::lex_result r = lex_text(source);
  EXPECT_EQ(r.messages, std::vector<std::string>{"main.c:1: Function pointers nested too deep."});
  std::string expected;
  for (int i = 0; i < 11; i++) expected += i ? " (:" : "(:";
  EXPECT_EQ(r.tokens, expected);
  // the refused context is not popped off the others
  EXPECT_EQ(last_function_context, MAX_FUNCTION_DEPTH - 1);
  // The first pop only takes back the refused level and leaves the index alone; the second removes
  // a real context. Without this the closing of the refused pointer would drop the context of the
  // one around it.
  pop_function_context();
  EXPECT_EQ(last_function_context, MAX_FUNCTION_DEPTH - 1);
  pop_function_context();
  EXPECT_EQ(last_function_context, MAX_FUNCTION_DEPTH - 2);
}

TEST_F(LexerTest, NamesAndLines) {
  run_cases({
      {"a_1 _b B2", "I(a_1) I(_b) I(B2)", {}},
      {"x\n\n\ny $", "I(x) I(y) $", {"main.c:4: $var illegal outside of function pointer."}},
      {"x\r\n\t\v\fy", "I(x) I(y)", {}},
  });
  // A line of 1020 characters and its newline is already too long, while the 600-character pieces
  // in StringLengthLimit pass.
  std::string long_name(1020, 'n');
  lex_test::lex_result r = lex_text(long_name + "\n");
  EXPECT_EQ(r.messages, std::vector<std::string>{"main.c:1: Line too long"});
}

TEST_F(LexerTest, PerCompilationMeaningsAreRemoved) {
  write_file("main.c", "");
  lex_file("main.c");
  // a new name with a function meaning
  give_meaning("helper", &ident_entry::function_slot, 0);
  // an efun name that the file also defines as a function and a global
  ident_entry *w = give_meaning("write", &ident_entry::function_slot, 1);
  give_meaning("write", &ident_entry::global_slot, 0);
  // Three meanings are counted: the efun, the function and the global.
  EXPECT_EQ(w->sem_value, 3);
  // a local that shadows an efun
  ident_entry *tp = give_meaning("this_player", &ident_entry::local_slot, 0);
  EXPECT_EQ(lookup_ident("this_player")->local_slot, 0);
  tp->local_slot = -1;  // the function ends (pop_n_locals)
  tp->sem_value--;

  free_unused_identifiers();
  EXPECT_EQ(lookup_ident("helper"), nullptr);
  ident_entry *after = lookup_ident("write");
  // The entry itself is kept, at the same address, because the efun meaning outlasts the
  // compilation; only the function and global slots go back to -1. helper had nothing but a
  // compilation meaning and disappears.
  ASSERT_EQ(after, w);
  EXPECT_EQ(after->sem_value, 1);
  EXPECT_EQ(after->function_slot, -1);
  EXPECT_EQ(after->global_slot, -1);
  EXPECT_EQ(after->efun_slot, lookup_predef("write"));
  EXPECT_EQ(lookup_ident("this_player")->efun_slot, lookup_predef("this_player"));
  // names without a meaning are invisible, and the table takes new ones again
  ident_entry *fresh = find_or_add_ident("helper", FOA_GLOBAL_SCOPE);
  EXPECT_EQ(fresh->sem_value, 0);
  EXPECT_EQ(lookup_ident("helper"), nullptr);
}

TEST_F(LexerTest, LocalNamesAreCopied) {
  char name[] = "temporary";
  ident_entry *ihe = find_or_add_ident(name, FOA_NEEDS_MALLOC);
  // Changing the caller's buffer must not change the entry, which shows that it holds its own
  // copy.
  name[0] = 'X';
  EXPECT_STREQ(ihe->name, "temporary");
  char *copy = alloc_local_name("abc");
  EXPECT_STREQ(copy, "abc");
}

TEST_F(LexerTest, LexFatalEndsTheInput) {
  lex_test::lex_result r = lex_text("a \"unterminated\n");
  EXPECT_EQ(r.tokens, "I(a) S(unterminated\\n)");
  EXPECT_EQ(r.messages, std::vector<std::string>{"main.c:2: End of file in string"});
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the whole compiler: yylex's tokens and values as the grammar gets
// them, messages logged with the included file's name and line, and the file
// table the line numbers are translated with.

#include "compiler/compiler.h"
#include "compiler/grammar.tab.h"
#include "compiler/grammar_error.h"
#include "compiler/program.h"

namespace {

std::vector<std::string> &logged() {
  static std::vector<std::string> list;
  return list;
}

// Receives the finished text with file and line already in it, unlike record_error, which builds
// its own prefix.
bool record_log(const char *, const char *text) {
  logged().push_back(text);
  return true;
}

TEST_F(LexerTest, YylexGivesTheGrammarItsTokensAndValues) {
  write_file("main.c", "x += 1; a <= b > c < d = \"s\" 2.5 write int static $ (: ({ ([ ! ...\n");
  int fd = open("main.c", O_RDONLY);
  file_name_ = "main.c";
  current_file = file_name_.data();
  start_new_file(fd);
  struct expected {
    int token;
    int number;
  };
  // A number is compared only for the kinds that carry one; the 0 elsewhere is a filler. The
  // closing {0, 0} checks that yylex returns 0 at the end of the input.
  const expected tokens[] = {
      {tok_identifier, 0},
      {tok_assign, F_ADD_EQ},
      {tok_number, 1},
      {';', 0},
      {tok_identifier, 0},
      {tok_order, F_LE},
      {tok_identifier, 0},
      {tok_order, F_GT},
      {tok_identifier, 0},
      {'<', 0},
      {tok_identifier, 0},
      {tok_assign, F_ASSIGN},
      {tok_string, 0},
      {tok_real, 0},
      {tok_defined_name, 0},
      {tok_basic_type, 4},
      {tok_type_modifier, 0x200},
      {'$', 0},
      {tok_function_open, 0},
      {tok_array_open, 0},
      {tok_mapping_open, 0},
      {tok_not, 0},
      {tok_dot_dot_dot, 0},
      {0, 0},
  };
  for (const expected &e : tokens) {
    int token = yylex();
    // Fatal, because after one wrong token all later comparisons would be out of step.
    ASSERT_EQ(token, e.token);
    switch (token) {
      case tok_assign:
      case tok_order:
      case tok_number:
      case tok_basic_type:
      case tok_type_modifier:
        EXPECT_EQ(yylval.number, e.number);
        break;
      case tok_string:
        EXPECT_STREQ(yylval.string, "s");
        break;
      case tok_real:
        EXPECT_FLOAT_EQ(yylval.real, 2.5f);
        break;
      case tok_defined_name:
        EXPECT_STREQ(yylval.ihe->name, "write");
        break;
      default:
        break;
    }
  }
  end_new_file();
  scratch_destroy();
  close(fd);
  current_file = nullptr;
}

TEST_F(LexerTest, CompileMessagesNameTheIncludedFileAndLine) {
  init_num_args();
  write_file("inc/defs.h", "int g() {\n  return 'ab';\n}\n");
  write_file("obj/room.c", "#include \"../inc/defs.h\"\nint f() {\n  return 'cd';\n}\n");
  compile_log_hook = record_log;
  logged().clear();
  int fd = open("obj/room.c", O_RDONLY);
  ASSERT_GE(fd, 0);
  program *prog = compile_file(fd, "obj/room.c");
  close(fd);
  // The hook is global, so it is removed as soon as the compilation is over.
  compile_log_hook = nullptr;
  EXPECT_EQ(prog, nullptr);
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"inc/defs.h line 2: Illegal character constant\n",
                                      "obj/room.c line 3: Illegal character constant\n"}));
}

TEST_F(LexerTest, IncludesFillTheFileTable) {
  init_num_args();
  write_file("defs.h", "int g() {\n  return 1;\n}\n");  // 3 lines
  write_file("room.c", "int a;\n#include \"defs.h\"\nint f() {\n  return 2;\n}\n");
  compile_log_hook = record_log;
  logged().clear();
  int fd = open("room.c", O_RDONLY);
  program *prog = compile_file(fd, "room.c");
  close(fd);
  compile_log_hook = nullptr;
  ASSERT_NE(prog, nullptr) << (logged().empty() ? "" : logged()[0]);
  const uint16_t *li = prog->line_info;
  ASSERT_NE(li, nullptr);
  // Words 0 and 1 are the header, and word 1 is the index at which the file pairs end. Three pairs
  // of two words give 8, and (8 - 2) / 2 = 3.
  int pairs = (li[1] - 2) / 2;
  std::vector<std::pair<std::string, int>> table;
  for (int i = 0; i < pairs; i++) {
    // File ids count from 1, hence the - 1 when indexing the program's strings.
    int id = li[3 + 2 * i];
    table.emplace_back(prog->strings[id - 1], li[2 + 2 * i]);
  }
  // room.c lines 1-2, defs.h lines 1-3 (and the end of file), room.c from line 3
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], (std::pair<std::string, int>{"room.c", 2}));
  EXPECT_EQ(table[1].first, "defs.h");
  EXPECT_EQ(table[1].second, 4);
  EXPECT_EQ(table[2].first, "room.c");
  EXPECT_EQ(table[2].second, 4);
  free_prog(prog, 1);
}

}  // namespace
