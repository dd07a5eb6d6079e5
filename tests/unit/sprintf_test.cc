// sprintf, printf and the printed form of values, as LPC code uses them
// (sources compiled by the real compiler) and as driver code calls them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/lex.h"
#include "efuns/sprintf.h"
#include "interp_harness.h"

using namespace interp_test;

namespace {

// The fixture keeps each program and object that compile() makes until TearDown(), so a test may
// hold the raw object pointer it gets back for its whole length. Table tests go through
// run_table(), which compiles LPC and calls it; driver-side tests call string_print_formatted()
// and svalue_to_string() directly.
class Sprintf : public InterpTest {
 protected:
  // The order matters. master_ob and command_giver may point into a test_object held in objs_, so
  // they are cleared before the objects go, and the objects go before the programs they were built
  // from. The base class tears down last, once nothing here still needs what it set up.
  void TearDown() override {
    master_ob = nullptr;
    command_giver = nullptr;
    objs_.clear();
    for (program *p : progs_) free_prog(p, 1);
    progs_.clear();
    InterpTest::TearDown();
  }

  // Compiles `source` and makes an object of it named `name`.
  object *compile(const std::string &source, const char *name = "case") {
    // The program is compiled under the name with ".c" added, while the object gets the bare name:
    // "case" is compiled as "case.c" but prints as "case" with %O.
    program *p = compile_source(source, (std::string(name) + ".c").c_str());
    // A failed compile leaves nothing to clean up and gives null, so callers check the result with
    // ASSERT_NE before they call into the object.
    if (!p) return nullptr;
    progs_.push_back(p);
    // Held by pointer so that a test_object stays at its address when the vector grows. Tests that
    // compile several objects go on using the earlier pointers after later compile() calls.
    objs_.push_back(std::make_unique<test_object>(p, name));
    // Runs the initialisers of global variables, so it has to come before the first call. The
    // printf test depends on it: its global got must be "" and not 0 when it is first returned.
    call___INIT(&objs_.back()->ob);
    return &objs_.back()->ob;
  }

  // Each expression becomes a function case<i> returning it; the results are
  // the printed values (a string result is shown in double quotes).
  void run_table(const std::vector<std::pair<std::string, std::string>> &cases) {
    // The first string of a case is a whole function body with its own return and semicolon, so it
    // may also declare variables and loop. The bodies are compiled as one source, which means a
    // single syntax error fails the whole table.
    std::string src;
    for (size_t i = 0; i < cases.size(); ++i)
      src += "mixed case" + std::to_string(i) + "() { " + cases[i].first + " }\n";
    // One object holds the functions of the table, so a case can name another one, as (: case0 :)
    // does in the printed-form table.
    object *ob = compile(src);
    // A fatal assertion here leaves only run_table(), not the test that called it. The callers
    // have run_table() as their last statement, so nothing runs on with a null object.
    ASSERT_NE(ob, nullptr) << src;
    for (size_t i = 0; i < cases.size(); ++i) {
      std::string fname = "case" + std::to_string(i);
      // A non-fatal check, so one wrong row does not hide the rows after it. Only string results
      // carry quotes: strlen(...) is expected as 65535 without them, while text is wrapped by q().
      EXPECT_EQ(call(ob, fname.c_str(), 0), cases[i].second) << cases[i].first;
    }
  }

  // Raw pointers owned by the fixture and released by free_prog() in TearDown().
  std::vector<program *> progs_;
  // Must be emptied before progs_ is freed, since each object refers to one of those programs.
  std::vector<std::unique_ptr<test_object>> objs_;
};

// A string result as show() prints it.
std::string q(const std::string &s) { return "\"" + s + "\""; }

// Text is right-justified by default, left-justified with "-" and centred with "|". When the
// padding is odd the extra character goes to the left: "ab" in a field of 5 leaves three, two
// before and one after. Both flags together give right justification, as "%|-5s" shows.
TEST_F(Sprintf, DirectivesFlagsAndPadding) {
  // Trailing padding is written only if more of the format follows: "%-05d" gives "3" but "%-05d|"
  // gives "30000|". ":" sets width and precision at once, so "%:5s" cuts "abcdefg" to "abcde",
  // while a plain width never cuts. A newline in the text counts as a character: "ab\n" in a field
  // of 5 gets two spaces. In the quoted-pad row LPC turns the doubled backslash into one, which
  // then escapes a quote used as the pad.
  run_table({
      {R"~(return sprintf("%5s|%-5s|%|5s", "ab", "ab", "ab");)~", q("   ab|ab   |  ab ")},
      {R"~(return sprintf("%|7s|%|-5s|", "ab", "ab");)~", q("   ab  |   ab|")},
      {R"~(return sprintf("%'*'10s", "x");)~", q("*********x")},
      {R"~(return sprintf("%'ab'5d", 1);)~", q("abab1")},
      {R"~(return sprintf("%-'xy'6s|", "a");)~", q("axyxyx|")},
      {R"~(return sprintf("%'\\''3d", 7);)~", q("''7")},
      {R"~(return sprintf("%'-'10s", "");)~", q("----------")},
      {R"~(return sprintf("%05d", -3);)~", q("000-3")},
      {R"~(return sprintf("%-05d|", 3);)~", q("30000|")},
      {R"~(return sprintf("%-05d", 3);)~", q("3")},
      {R"~(return sprintf("%0*d", 4, 5);)~", q("0005")},
      {R"~(return sprintf("%+ d|%+d|% d|%+d", 5, 5, 5, -5);)~", q("5|+5| 5|-5")},
      {R"~(return sprintf("%s", 0);)~", q("0")},
      {R"~(return sprintf("%.2s|%2s", "abc", "abc");)~", q("ab|abc")},
      {R"~(return sprintf("%:5s|", "abcdefg");)~", q("abcde|")},
      {R"~(return sprintf("%.*s", 2, "abc");)~", q("ab")},
      {R"~(return sprintf("%*d", 4, 7);)~", q("   7")},
      {R"~(return sprintf("%-*d|", -3, 7);)~", q("7|")},
      {R"~(return sprintf("%-5s", "ab");)~", q("ab   ")},
      {R"~(return sprintf("%-5s", "ab\n");)~", q("ab\n")},
      {R"~(return sprintf("%-5s|", "ab\n");)~", q("ab\n  |")},
      {R"~(return sprintf("a%%b%%");)~", q("a%b%")},
      {R"~(return sprintf("plain text");)~", q("plain text")},
      {R"~(return sprintf("");)~", q("")},
      {R"~(return sprintf("%c%c", 65, 98);)~", q("Ab")},
      {R"~(return sprintf("%o|%x|%X|%x", 8, 255, 255, -1);)~", q("10|ff|FF|ffffffff")},
      {R"~(return sprintf("%i|%.3d|%d", 42, 7, -2147483647 - 1);)~", q("42|007|-2147483648")},
      {R"~(return sprintf("%f|%.2f|%+.1f|%8.3f|", 1.5, 3.14159, 2.0, -1.5);)~",
       q("1.500000|3.14|+2.0|  -1.500|")},
      {R"~(return sprintf("%@d,", ({ 1, 2, 3 }));)~", q("123,")},
      {R"~(return sprintf("%@-4d|", ({ 1, 2, 3 }));)~", q("1   2   3   |")},
      {R"~(return sprintf("%@d,", ({ }));)~", q(",")},
      {R"~(return sprintf("%@-3s|", ({ "a", "b" }));)~", q("a  b  |")},
      {R"~(return sprintf("%@O", ({ "a", 1 }));)~", q("\"a\"1")},
      {R"~(return sprintf("%d\n%s\n", 1, "x");)~", q("1\nx\n")},
  });
}

// Every integer conversion in fields of every justification and pad, with
// signs and precisions.  Each row formats the same eight values, each
// directive followed by "|", once for each of d, o, x, X and c.
TEST_F(Sprintf, IntegerConversionsInFields) {
  // The set covers zero, both signs and both ends of the range. For %c only the low byte counts:
  // -7 becomes \371, INT32_MAX and -1 both become \377, and INT32_MIN has a low byte of 0, so like
  // 0 it adds no text.
  const int32_t values[8] = {0, 7, -7, 255, 65, INT32_MAX, INT32_MIN, -1};
  struct row {
    // The text placed between "%" and the conversion letter: flags, pad, width and precision.
    const char *field;
    // One expected line for each letter, in the order of convs below; changing one order means
    // changing the other.
    const char *expected[5];
  };
  // Padding goes around the finished text, sign included, so "%08d" of -7 is "000000-7". Precision
  // adds digits behind the sign and does not count it: "%.4d" of -7 is "-0007", and "%:6d" gives
  // "-000007", one more than its width. A pad string starts afresh on each side: -7 centred in 9
  // with 'xyz' has four before and three after, "xyzx-7xyz". "+" and " " affect d alone and cancel
  // each other. In the literals an octal escape takes at most three digits, so "\0070000000" is
  // byte 7 followed by seven zeros.
  const row rows[] = {
      {"", "0|7|-7|255|65|2147483647|-2147483648|-1|",
       "0|7|37777777771|377|101|17777777777|20000000000|37777777777|",
       "0|7|fffffff9|ff|41|7fffffff|80000000|ffffffff|",
       "0|7|FFFFFFF9|FF|41|7FFFFFFF|80000000|FFFFFFFF|", "|\007|\371|\377|A|\377||\377|"},
      {"8", "       0|       7|      -7|     255|      65|2147483647|-2147483648|      -1|",
       "       0|       7|37777777771|     377|     101|17777777777|20000000000|37777777777|",
       "       0|       7|fffffff9|      ff|      41|7fffffff|80000000|ffffffff|",
       "       0|       7|FFFFFFF9|      FF|      41|7FFFFFFF|80000000|FFFFFFFF|",
       "        |       \007|       \371|       \377|       A|       \377|        |       \377|"},
      {"-8", "0       |7       |-7      |255     |65      |2147483647|-2147483648|-1      |",
       "0       |7       |37777777771|377     |101     |17777777777|20000000000|37777777777|",
       "0       |7       |fffffff9|ff      |41      |7fffffff|80000000|ffffffff|",
       "0       |7       |FFFFFFF9|FF      |41      |7FFFFFFF|80000000|FFFFFFFF|",
       "        |\007       |\371       |\377       |A       |\377       |        |\377       |"},
      {"|8", "    0   |    7   |   -7   |   255  |   65   |2147483647|-2147483648|   -1   |",
       "    0   |    7   |37777777771|   377  |   101  |17777777777|20000000000|37777777777|",
       "    0   |    7   |fffffff9|   ff   |   41   |7fffffff|80000000|ffffffff|",
       "    0   |    7   |FFFFFFF9|   FF   |   41   |7FFFFFFF|80000000|FFFFFFFF|",
       "        |    \007   |    \371   |    \377   |    A   |    \377   |        |    \377   |"},
      {"08", "00000000|00000007|000000-7|00000255|00000065|2147483647|-2147483648|000000-1|",
       "00000000|00000007|37777777771|00000377|00000101|17777777777|20000000000|37777777777|",
       "00000000|00000007|fffffff9|000000ff|00000041|7fffffff|80000000|ffffffff|",
       "00000000|00000007|FFFFFFF9|000000FF|00000041|7FFFFFFF|80000000|FFFFFFFF|",
       "00000000|0000000\007|0000000\371|0000000\377|0000000A|0000000\377|00000000|0000000\377|"},
      {"-08", "00000000|70000000|-7000000|25500000|65000000|2147483647|-2147483648|-1000000|",
       "00000000|70000000|37777777771|37700000|10100000|17777777777|20000000000|37777777777|",
       "00000000|70000000|fffffff9|ff000000|41000000|7fffffff|80000000|ffffffff|",
       "00000000|70000000|FFFFFFF9|FF000000|41000000|7FFFFFFF|80000000|FFFFFFFF|",
       "00000000|\0070000000|\3710000000|\3770000000|A0000000|\3770000000|00000000|\3770000000|"},
      {"|08", "00000000|00007000|000-7000|00025500|00065000|2147483647|-2147483648|000-1000|",
       "00000000|00007000|37777777771|00037700|00010100|17777777777|20000000000|37777777777|",
       "00000000|00007000|fffffff9|000ff000|00041000|7fffffff|80000000|ffffffff|",
       "00000000|00007000|FFFFFFF9|000FF000|00041000|7FFFFFFF|80000000|FFFFFFFF|",
       "00000000|0000\007000|0000\371000|0000\377000|0000A000|0000\377000|00000000|0000\377000|"},
      {"'ab'8", "abababa0|abababa7|ababab-7|ababa255|ababab65|2147483647|-2147483648|ababab-1|",
       "abababa0|abababa7|37777777771|ababa377|ababa101|17777777777|20000000000|37777777777|",
       "abababa0|abababa7|fffffff9|abababff|ababab41|7fffffff|80000000|ffffffff|",
       "abababa0|abababa7|FFFFFFF9|abababFF|ababab41|7FFFFFFF|80000000|FFFFFFFF|",
       "abababab|abababa\007|abababa\371|abababa\377|abababaA|abababa\377|abababab|abababa\377|"},
      {"-'ab'8", "0abababa|7abababa|-7ababab|255ababa|65ababab|2147483647|-2147483648|-1ababab|",
       "0abababa|7abababa|37777777771|377ababa|101ababa|17777777777|20000000000|37777777777|",
       "0abababa|7abababa|fffffff9|ffababab|41ababab|7fffffff|80000000|ffffffff|",
       "0abababa|7abababa|FFFFFFF9|FFababab|41ababab|7FFFFFFF|80000000|FFFFFFFF|",
       "abababab|\007abababa|\371abababa|\377abababa|Aabababa|\377abababa|abababab|\377abababa|"},
      {"|'xyz'9",
       "xyzx0xyzx|xyzx7xyzx|xyzx-7xyz|xyz255xyz|xyzx65xyz|2147483647|-2147483648|xyzx-1xyz|",
       "xyzx0xyzx|xyzx7xyzx|37777777771|xyz377xyz|xyz101xyz|17777777777|20000000000|37777777777|",
       "xyzx0xyzx|xyzx7xyzx|xfffffff9|xyzxffxyz|xyzx41xyz|x7fffffff|x80000000|xffffffff|",
       "xyzx0xyzx|xyzx7xyzx|xFFFFFFF9|xyzxFFxyz|xyzx41xyz|x7FFFFFFF|x80000000|xFFFFFFFF|",
       "xyzxyxyzx|xyzx\007xyzx|xyzx\371xyzx|xyzx\377xyzx|xyzxAxyzx|xyzx\377xyzx|xyzxyxyzx|"
       "xyzx\377xyzx|"},
      {"+", "+0|+7|-7|+255|+65|+2147483647|-2147483648|-1|",
       "0|7|37777777771|377|101|17777777777|20000000000|37777777777|",
       "0|7|fffffff9|ff|41|7fffffff|80000000|ffffffff|",
       "0|7|FFFFFFF9|FF|41|7FFFFFFF|80000000|FFFFFFFF|", "|\007|\371|\377|A|\377||\377|"},
      {" ", " 0| 7|-7| 255| 65| 2147483647|-2147483648|-1|",
       "0|7|37777777771|377|101|17777777777|20000000000|37777777777|",
       "0|7|fffffff9|ff|41|7fffffff|80000000|ffffffff|",
       "0|7|FFFFFFF9|FF|41|7FFFFFFF|80000000|FFFFFFFF|", "|\007|\371|\377|A|\377||\377|"},
      {"+ ", "0|7|-7|255|65|2147483647|-2147483648|-1|",
       "0|7|37777777771|377|101|17777777777|20000000000|37777777777|",
       "0|7|fffffff9|ff|41|7fffffff|80000000|ffffffff|",
       "0|7|FFFFFFF9|FF|41|7FFFFFFF|80000000|FFFFFFFF|", "|\007|\371|\377|A|\377||\377|"},
      {"+8", "      +0|      +7|      -7|    +255|     +65|+2147483647|-2147483648|      -1|",
       "       0|       7|37777777771|     377|     101|17777777777|20000000000|37777777777|",
       "       0|       7|fffffff9|      ff|      41|7fffffff|80000000|ffffffff|",
       "       0|       7|FFFFFFF9|      FF|      41|7FFFFFFF|80000000|FFFFFFFF|",
       "        |       \007|       \371|       \377|       A|       \377|        |       \377|"},
      {"-+8", "+0      |+7      |-7      |+255    |+65     |+2147483647|-2147483648|-1      |",
       "0       |7       |37777777771|377     |101     |17777777777|20000000000|37777777777|",
       "0       |7       |fffffff9|ff      |41      |7fffffff|80000000|ffffffff|",
       "0       |7       |FFFFFFF9|FF      |41      |7FFFFFFF|80000000|FFFFFFFF|",
       "        |\007       |\371       |\377       |A       |\377       |        |\377       |"},
      {" 8", "       0|       7|      -7|     255|      65| 2147483647|-2147483648|      -1|",
       "       0|       7|37777777771|     377|     101|17777777777|20000000000|37777777777|",
       "       0|       7|fffffff9|      ff|      41|7fffffff|80000000|ffffffff|",
       "       0|       7|FFFFFFF9|      FF|      41|7FFFFFFF|80000000|FFFFFFFF|",
       "        |       \007|       \371|       \377|       A|       \377|        |       \377|"},
      {".4", "0000|0007|-0007|0255|0065|2147483647|-2147483648|-0001|",
       "0000|0007|37777777771|0377|0101|17777777777|20000000000|37777777777|",
       "0000|0007|fffffff9|00ff|0041|7fffffff|80000000|ffffffff|",
       "0000|0007|FFFFFFF9|00FF|0041|7FFFFFFF|80000000|FFFFFFFF|", "|\007|\371|\377|A|\377||\377|"},
      {"8.4", "    0000|    0007|   -0007|    0255|    0065|2147483647|-2147483648|   -0001|",
       "    0000|    0007|37777777771|    0377|    0101|17777777777|20000000000|37777777777|",
       "    0000|    0007|fffffff9|    00ff|    0041|7fffffff|80000000|ffffffff|",
       "    0000|    0007|FFFFFFF9|    00FF|    0041|7FFFFFFF|80000000|FFFFFFFF|",
       "        |       \007|       \371|       \377|       A|       \377|        |       \377|"},
      {"-8.4", "0000    |0007    |-0007   |0255    |0065    |2147483647|-2147483648|-0001   |",
       "0000    |0007    |37777777771|0377    |0101    |17777777777|20000000000|37777777777|",
       "0000    |0007    |fffffff9|00ff    |0041    |7fffffff|80000000|ffffffff|",
       "0000    |0007    |FFFFFFF9|00FF    |0041    |7FFFFFFF|80000000|FFFFFFFF|",
       "        |\007       |\371       |\377       |A       |\377       |        |\377       |"},
      {"|+9.4",
       "  +0000  |  +0007  |  -0007  |  +0255  |  +0065  |+2147483647|-2147483648|  -0001  |",
       "   0000  |   0007  |37777777771|   0377  |   0101  |17777777777|20000000000|37777777777|",
       "   0000  |   0007  | fffffff9|   00ff  |   0041  | 7fffffff| 80000000| ffffffff|",
       "   0000  |   0007  | FFFFFFF9|   00FF  |   0041  | 7FFFFFFF| 80000000| FFFFFFFF|",
       "         |    \007    |    \371    |    \377    |    A    |    \377    |         |    \377 "
       "   |"},
      {"08.4", "00000000|00000007|000-0007|00000255|00000065|2147483647|-2147483648|000-0001|",
       "00000000|00000007|37777777771|00000377|00000101|17777777777|20000000000|37777777777|",
       "00000000|00000007|fffffff9|000000ff|00000041|7fffffff|80000000|ffffffff|",
       "00000000|00000007|FFFFFFF9|000000FF|00000041|7FFFFFFF|80000000|FFFFFFFF|",
       "00000000|0000000\007|0000000\371|0000000\377|0000000A|0000000\377|00000000|0000000\377|"},
      {"+.12",
       "+000000000000|+000000000007|-000000000007|+000000000255|+000000000065|+002147483647|-"
       "002147483648|-000000000001|",
       "000000000000|000000000007|037777777771|000000000377|000000000101|017777777777|020000000000|"
       "037777777777|",
       "000000000000|000000000007|0000fffffff9|0000000000ff|000000000041|00007fffffff|000080000000|"
       "0000ffffffff|",
       "000000000000|000000000007|0000FFFFFFF9|0000000000FF|000000000041|00007FFFFFFF|000080000000|"
       "0000FFFFFFFF|",
       "|\007|\371|\377|A|\377||\377|"},
      {".1", "0|7|-7|255|65|2147483647|-2147483648|-1|",
       "0|7|37777777771|377|101|17777777777|20000000000|37777777777|",
       "0|7|fffffff9|ff|41|7fffffff|80000000|ffffffff|",
       "0|7|FFFFFFF9|FF|41|7FFFFFFF|80000000|FFFFFFFF|", "|\007|\371|\377|A|\377||\377|"},
      {":6", "000000|000007|-000007|000255|000065|2147483647|-2147483648|-000001|",
       "000000|000007|37777777771|000377|000101|17777777777|20000000000|37777777777|",
       "000000|000007|fffffff9|0000ff|000041|7fffffff|80000000|ffffffff|",
       "000000|000007|FFFFFFF9|0000FF|000041|7FFFFFFF|80000000|FFFFFFFF|",
       "      |     \007|     \371|     \377|     A|     \377|      |     \377|"},
      {"-|8", "       0|       7|      -7|     255|      65|2147483647|-2147483648|      -1|",
       "       0|       7|37777777771|     377|     101|17777777777|20000000000|37777777777|",
       "       0|       7|fffffff9|      ff|      41|7fffffff|80000000|ffffffff|",
       "       0|       7|FFFFFFF9|      FF|      41|7FFFFFFF|80000000|FFFFFFFF|",
       "        |       \007|       \371|       \377|       A|       \377|        |       \377|"},
      {"|-'.'7", "......0|......7|.....-7|....255|.....65|2147483647|-2147483648|.....-1|",
       "......0|......7|37777777771|....377|....101|17777777777|20000000000|37777777777|",
       "......0|......7|fffffff9|.....ff|.....41|7fffffff|80000000|ffffffff|",
       "......0|......7|FFFFFFF9|.....FF|.....41|7FFFFFFF|80000000|FFFFFFFF|",
       ".......|......\007|......\371|......\377|......A|......\377|.......|......\377|"},
      {"1", "0|7|-7|255|65|2147483647|-2147483648|-1|",
       "0|7|37777777771|377|101|17777777777|20000000000|37777777777|",
       "0|7|fffffff9|ff|41|7fffffff|80000000|ffffffff|",
       "0|7|FFFFFFF9|FF|41|7FFFFFFF|80000000|FFFFFFFF|", " |\007|\371|\377|A|\377| |\377|"},
      {"-'\\''3", "0''|7''|-7'|255|65'|2147483647|-2147483648|-1'|",
       "0''|7''|37777777771|377|101|17777777777|20000000000|37777777777|",
       "0''|7''|fffffff9|ff'|41'|7fffffff|80000000|ffffffff|",
       "0''|7''|FFFFFFF9|FF'|41'|7FFFFFFF|80000000|FFFFFFFF|",
       "'''|\007''|\371''|\377''|A''|\377''|'''|\377''|"},
  };
  // The index c runs over these letters and over row::expected together. It stops at 5, before the
  // terminating NUL.
  const char convs[] = "doxXc";
  svalue args[8];
  // The arguments are plain integers that own nothing, so the same array serves all rows and
  // letters and needs no freeing.
  for (int k = 0; k < 8; ++k) args[k] = {SV_INT, 0, {values[k]}};
  for (const row &r : rows) {
    for (int c = 0; c < 5; ++c) {
      std::string format;
      // Field "8" with letter d becomes "%8d|" eight times over, one directive for each argument.
      // The "|" after the last directive also keeps its trailing padding, which would be dropped
      // at the very end of a format.
      for (int k = 0; k < 8; ++k) format += std::string("%") + r.field + convs[c] + "|";
      // The second time the format is known.
      for (int pass = 0; pass < 2; ++pass) {
        // The result belongs to the caller, who frees it with free_malloced_string().
        char *s = string_print_formatted(format.c_str(), 8, args);
        // An empty result comes back as null, and building a std::string from null is undefined.
        // The eight "|" mean that there is text to return here even when a character adds none.
        ASSERT_NE(s, nullptr) << format;
        // Not fatal, so the string below is freed even when the text is wrong.
        EXPECT_EQ(std::string(s), r.expected[c]) << format << " pass " << pass;
        free_malloced_string(s);
      }
    }
  }
}

// Without a field the text of d, i, o, x, X and c is what the platform's
// printf makes of "%", the sign flag, the precision and the letter.
TEST_F(Sprintf, IntegerTextIsThePlatformConversion) {
  // Neighbours where the number of digits changes: 9 and 10, 99 and 100, and 4095 and 4096, which
  // are fff and 1000 in hex and 7777 and 10000 in octal. -0x7fffffff and INT32_MIN sit side by
  // side because the second has no positive counterpart.
  const int32_t values[] = {0,         1,        -1,        9,          10,
                            -10,       99,       100,       4095,       4096,
                            -4096,     65535,    65536,     0x7fffffff, -0x7fffffff,
                            INT32_MIN, 12345678, -87654321, 0x10,       0x8000000};
  const char *signs[] = {"", "+", " "};
  // 0 means that no precision is written into the format at all. 11 is exactly the length of the
  // longest octal text, 37777777777 for -1, so 12 is the first precision that lengthens it.
  const int precisions[] = {0, 1, 2, 5, 11, 12, 40};
  // Walking a std::string rather than a character array leaves out the terminating NUL, which
  // would otherwise be tried as a conversion letter.
  for (char conv : std::string("dioxXc")) {
    for (const char *sign : signs) {
      for (int pres : precisions) {
        std::string format = std::string("%") + sign;
        // For sign "+" and precision 5 the driver's format becomes "%+.5d"; for precision 0 it
        // stays "%+d".
        if (pres) format += "." + std::to_string(pres);
        format += conv;
        // The platform conversion: signs apply to d and i only, a precision
        // not to characters.
        std::string conversion = "%";
        // The driver accepts a sign flag with o, x, X and c as well but prints no sign for them,
        // so the expected text is built without it.
        if (conv == 'd' || conv == 'i') conversion += sign;
        // C leaves a precision on %c undefined, so the platform must not be handed one. The driver
        // takes it and ignores it.
        if (pres && conv != 'c') conversion += "." + std::to_string(pres);
        conversion += conv;
        for (int32_t v : values) {
          // The longest text is a sign and 40 digits, 41 characters and the NUL, so nothing is
          // cut.
          char want[64];
          // C requires an unsigned argument for o, x and X and an int for d, i and c, hence two
          // calls. The cast turns -1 into 4294967295, which prints as ffffffff.
          int n =
              conv == 'd' || conv == 'i' || conv == 'c'
                  ? std::snprintf(want, sizeof want, conversion.c_str(), static_cast<int>(v))
                  : std::snprintf(want, sizeof want, conversion.c_str(), static_cast<unsigned>(v));
          ASSERT_GE(n, 0);
          svalue arg = {SV_INT, 0, {v}};
          char *s = string_print_formatted(format.c_str(), 1, &arg);
          // A null result stands for empty text, so it is compared as "". The copy is taken before
          // the string is freed.
          std::string got = s ? s : "";
          if (s) free_malloced_string(s);
          // A character 0 adds nothing.
          EXPECT_EQ(got, std::string(want)) << format << " of " << v;
        }
      }
    }
  }
}

TEST_F(Sprintf, IntegerEdgeCases) {
  // Errors of this form reach catch() with a leading "*" and end with the index of the argument.
  // The type errors of the number conversions have a different text, with "ERROR:" and no index,
  // so they are written out in full.
  const std::string p = "*(s)printf(): ";
  // In array mode only the last element loses its trailing padding: -1 centred in 5 is "  -1 ",
  // then 22 is "  22". The output limit counts the sign, so 65535 digits pass but "+" with 65535
  // digits does not. Padding that is never written does not count in the result: "%-65535d" of 1
  // has length 1.
  run_table({
      // No trailing padding at the end of the format.
      {R"~(return sprintf("%-8d", 5);)~", q("5")},
      {R"~(return sprintf("%|8x", 255);)~", q("   ff")},
      {R"~(return sprintf("%-08X", 171);)~", q("AB")},
      {R"~(return sprintf("%|'ab'7o", 8);)~", q("aba10")},
      {R"~(return sprintf("%@-4x|", ({ 10, 11, 12 }));)~", q("a   b   c   |")},
      {R"~(return sprintf("%@|5d", ({ -1, 22 }));)~", q("  -1   22")},
      // A character 0 is no text: the field is all padding.
      {R"~(return sprintf("%-5c|%5c|", 0, 0);)~", q("     |     |")},
      {R"~(return sprintf("%c", 256 + 65);)~", q("A")},
      {R"~(return sprintf("%*.*x|", 6, 3, 10);)~", q("   00a|")},
      {R"~(return sprintf("%-*.*d|", 7, 4, -12);)~", q("-0012  |")},
      {R"~(return sprintf("%d%i%x%X%o%c", 1, 2, 10, 11, 8, 66);)~", q("12aB10B")},
      {R"~(return sprintf("%5.3d|%.5d", -5, 0);)~", q(" -005|00000")},
      {R"~(return sprintf("a%d\n%x\n", 1, 2);)~", q("a1\n2\n")},
      // Precisions up to the output limit; a character takes none.
      {R"~(return strlen(sprintf("%.65535d", 1));)~", "65535"},
      {R"~(return sprintf("%.65535d", 1)[65534..];)~", q("1")},
      {R"~(return catch(sprintf("%+.65535d", 1));)~", q(p + "BUFF_SIZE overflowed... (arg: 0)\n")},
      {R"~(return catch(sprintf("%.65536x", 1));)~", q(p + "BUFF_SIZE overflowed... (arg: 0)\n")},
      {R"~(return sprintf("%.100000c|%.*c", 65, 70000, 66);)~", q("A|B")},
      {R"~(return strlen(sprintf("%-65535d", 1));)~", "1"},
      {R"~(return catch(sprintf("%65536d", 1));)~", q(p + "BUFF_SIZE overflowed... (arg: 0)\n")},
      {R"~(return catch(sprintf("%c", "x"));)~",
       q("*ERROR: (s)printf(): Incorrect argument type to %c.\n")},
      {R"~(return catch(sprintf("%X", ({ })));)~",
       q("*ERROR: (s)printf(): Incorrect argument type to %X.\n")},
      {R"~(return catch(sprintf("%d", 0.0));)~",
       q("*ERROR: (s)printf(): Incorrect argument type to %d.\n")},
  });
}

// A format used again gives what parsing it afresh gives, for any arguments,
// and raises the same errors at the same argument.
TEST_F(Sprintf, FormatsUsedAgain) {
  // Without the leading "*", because here the error texts are joined to others by "#" and the star
  // is written after it in each expected string.
  const std::string p = "(s)printf(): ";
  // Failing calls sit between good ones with the same f, so a format must come through an error
  // unchanged: the last call still gives "2|b". In the row with "%*.*d|" the width and precision
  // belong to each call, 4 and 2 and then 6 and 3. In the last row i / 2 + 2 gives widths 2, 2, 3,
  // 3, so the format is met twice before it changes.
  run_table({
      {R"~(string f = "%d|%-4s|%x\n%'.'6s"; mixed *r = ({ });
           for (int i = 0; i < 3; i++) r += ({ sprintf(f, i, "ab", 255 + i, "z") });
           return implode(r, "#");)~",
       q("0|ab  |ff\n.....z#1|ab  |100\n.....z#2|ab  |101\n.....z")},
      {R"~(string f = "%d|%s"; return implode(({ sprintf(f, 1, "a"), catch(sprintf(f, 1)),
             catch(sprintf(f, 1, 2)), catch(sprintf(f, "x", "y")), sprintf(f, 2, "b") }), "#");)~",
       q("1|a#*" + p + "More arguments specified than passed. (arg: 1)\n#*" + p +
         "Incorrect argument to type %s. (arg: 1)\n#*ERROR: (s)printf(): Incorrect argument type "
         "to %d.\n#2|b")},
      // Widths and precisions from the arguments change from call to call.
      {R"~(string f = "%*.*d|"; return sprintf(f, 4, 2, 1) + sprintf(f, 6, 3, 2)
             + catch(sprintf(f, "x", 1, 1));)~",
       q("  01|   002|*" + p + "Incorrect argument type to *. (arg: 0)\n")},
      // Columns, tables, array mode and "%%" pieces.
      {R"~(string f = "%-=5s|%%|%@d\n%#9s"; return sprintf(f, "aa bb cc", ({ 1, 2 }), "a\nb\nc")
             + "#" + sprintf(f, "dd ee", ({ }), "x");)~",
       q("aa bb|%|12\ncc\n  a  b  c#dd ee|%|\n  x")},
      // A format built at run time, the same text each time, and then another.
      {R"~(string *r = ({ }); for (int i = 0; i < 4; i++) r += ({ sprintf("%" + (i / 2 + 2) + "d", i) });
           return implode(r, "#");)~",
       q(" 0# 1#  2#  3")},
  });
}

// Formats whose places share a slot of the table, and one place whose text
// changes between calls.
TEST_F(Sprintf, KeptFormatsAreKnownByTheirText) {
  // One block holds both texts, so their distance is fixed at 64 * 8 = 512 bytes wherever the
  // block itself lands.
  std::vector<char> block(4096, '\0');
  char *a = block.data(), *b = block.data() + 64 * 8;
  std::strcpy(a, "<%d>");
  std::strcpy(b, "[%x]");
  // 26 prints differently under each conversion used here, 26, 1a and 32 for d, x and o, so a
  // result made from the wrong kept format is seen at once.
  svalue arg = {SV_INT, 0, {26}};
  // The two formats alternate, so each call follows one made with the other text. The different
  // brackets show which format was really used.
  for (int k = 0; k < 3; ++k) {
    char *s = string_print_formatted(a, 1, &arg);
    EXPECT_STREQ(s, "<26>");
    free_malloced_string(s);
    s = string_print_formatted(b, 1, &arg);
    EXPECT_STREQ(s, "[1a]");
    free_malloced_string(s);
  }
  // The address and the length stay the same and only one letter differs, so neither of those is
  // enough to recognise a format.
  std::strcpy(a, "<%o>");
  char *s = string_print_formatted(a, 1, &arg);
  EXPECT_STREQ(s, "<32>");
  free_malloced_string(s);
  // The new text is a prefix of the old one, so a comparison has to notice where it ends;
  // otherwise the old ">" would still be printed.
  std::strcpy(a, "<%o");  // a shorter text in the same place
  s = string_print_formatted(a, 1, &arg);
  EXPECT_STREQ(s, "<32");
  free_malloced_string(s);
}

// A column prints its first piece in place and the rest on lines that follow once the current line
// ends, which is why "|" comes before the newline. A table splits its text at newlines into items
// and lays them out in columns.
TEST_F(Sprintf, ColumnsAndTables) {
  // Text between columns is not repeated below: in "%-=3s|%-=3s|" the second column starts at
  // offset 4, and continuation lines have spaces up to there. In a table the precision is the
  // number of columns: "%'.'#6.2s" makes two of width 3, and three items fill them downwards as a,
  // b and then c, with the empty fourth place padded. A newline at the end of the text starts no
  // further item.
  run_table({
      // One column continuing below, without trailing padding on its last line.
      {R"~(return sprintf("%-=10s|", "aaa bbb ccc");)~", q("aaa bbb   |\nccc")},
      // No space: cut at the wrap width.
      {R"~(return sprintf("%-=5s|", "abcdefghij");)~", q("abcde|\nfghij")},
      // A wrap width below the field width.
      {R"~(return sprintf("%-=6.3s|", "ab cd ef");)~", q("ab    |\ncd \nef")},
      // An explicit newline ends a piece early; the next piece keeps its spaces.
      {R"~(return sprintf("%-=10s|", "ab\n cd");)~", q("ab        |\n cd")},
      // A column next to another field, each at its own column.
      {R"~(return sprintf("%-=5s %-=5s|", "aa bb cc", "dd ee");)~", q("aa bb dd ee|\ncc")},
      {R"~(return sprintf("%-=3s|%-=3s|", "aaaaaa", "bbbbbbbbb");)~",
       q("aaa|bbb|\naaa bbb\n    bbb")},
      // The format's own newline ends the last continuation line.
      {R"~(return sprintf("%-=3s|\nX", "abcdef");)~", q("abc|\ndef\nX")},
      // A column text ending in a newline keeps it.
      {R"~(return sprintf("%-=3s|", "abcdef\n");)~", q("abc|\ndef\n")},
      {R"~(return sprintf("%=5s|", "ab cd ef");)~", q("ab cd|\n   ef")},
      // The cut comes after the last space, which stays on the line.
      {R"~(return sprintf("%=10s|", "aaa bbb ccc");)~", q("  aaa bbb |\n       ccc")},
      {R"~(return sprintf("%=8s|", "a  b  cccccc");)~", q("  a  b  |\n  cccccc")},
      // Tables: columns from the longest item, filled top to bottom.
      {R"~(return sprintf("%#20s", "a\nb\nc\nd\ne");)~", q("  a  b  c  d  e")},
      {R"~(return sprintf("%-#20s", "a\nb\nc\nd\ne\n");)~", q("a  b  c  d  e")},
      {R"~(return sprintf("%-#10.2s|", "one\ntwo\nthree");)~", q("one  three|\ntwo  ")},
      {R"~(return sprintf("%-#15s", "1\n2\n3\n4\n5\n6");)~", q("1    3    5\n2    4    6")},
      {R"~(return sprintf("%'.'#6.2s|", "a\nb\nc");)~", q("..a..c|\n..b...")},
      // Items longer than their column are cut.
      {R"~(return sprintf("%-#6.2s", "abcdef\ngh");)~", q("abcgh")},
      {R"~(return sprintf("%#10s|", "");)~", q("|")},
  });
}

// Nested values are indented by two more per level. The last pair of a mapping keeps its comma,
// while the last element of an array has none.
TEST_F(Sprintf, PrintedFormOfValues) {
  // q() adds the outer quotes that mark a string result; the inner ones come from %O itself, and
  // they count towards the width, so "a" fills three of the four places in "%-4O". A precision
  // cuts the printed form like any other text: "%.3O" leaves only "({ ".
  run_table({
      {R"~(return sprintf("%O", ({ 1, "a" }));)~", q("({ /* sizeof() == 2 */\n  1,\n  \"a\"\n})")},
      {R"~(return sprintf("%O|%O|%O|%O", ({ }), ([ ]), 1.5, -3);)~", q("({ })|([ ])|1.5|-3")},
      {R"~(return sprintf("%O", "x\ny");)~", q("\"x\ny\"")},
      {R"~(return sprintf("%O", ([ "a" : ({ 1 }) ]));)~",
       q("([ /* sizeof() == 1 */\n  \"a\" : ({ /* sizeof() == 1 */\n      1\n    }),\n])")},
      {R"~(return sprintf("%O", ({ ({ }), ([ 1 : 2 ]) }));)~",
       q("({ /* sizeof() == 2 */\n  ({ }),\n  ([ /* sizeof() == 1 */\n    1 : 2,\n  ])\n})")},
      {R"~(return sprintf("%O", this_object());)~", q("case")},
      {R"~(return sprintf("%10O|%-4O|", 12, "a");)~", q("        12|\"a\" |")},
      {R"~(return sprintf("%.3O", ({ 1 }));)~", q("({ ")},
      {R"~(return sprintf("%O", (: sizeof :));)~", q("(: sizeof :)")},
      {R"~(return sprintf("%O", (: $1 + $2 :));)~", q("(: <code>($1, $2) :)")},
      {R"~(return sprintf("%O", (: case0 :));)~", q("(: case0 :)")},
      {R"~(return sprintf("%O", (: case0, 1, "a" :));)~", q("(: case0, 1, \"a\" :)")},
      {R"~(return sprintf("%O", function(int x) { return x; });)~", q("(: <code>($1) :)")},
  });
}

// The index in a message counts the arguments after the format from 0, and a "*" uses up one of
// them. So "%*d" with just 3 lacks argument 1, and an overflow from "%*s" is reported at argument
// 1 too.
TEST_F(Sprintf, FormatErrors) {
  const std::string p = "*(s)printf(): ";
  // The limit applies to the whole output and not just to one field: "%@-40000s" with two elements
  // has fields that fit singly but need 80000 together. The last row fails while a column still
  // has text waiting for the next line, and the following call must print "ok" and nothing of that
  // text.
  run_table({
      {R"~(return catch(sprintf("%d", "x"));)~",
       q("*ERROR: (s)printf(): Incorrect argument type to %d.\n")},
      {R"~(return catch(sprintf("%f", 1));)~",
       q("*ERROR: (s)printf(): Incorrect argument type to %f.\n")},
      {R"~(return catch(sprintf("%x", 1.0));)~",
       q("*ERROR: (s)printf(): Incorrect argument type to %x.\n")},
      {R"~(return catch(sprintf("%e", 1.0));)~", q(p + "Error in format string. (arg: 0)\n")},
      {R"~(return catch(sprintf("%5", 1));)~", q(p + "Error in format string. (arg: 0)\n")},
      {R"~(return catch(sprintf("%d %d", 1));)~",
       q(p + "More arguments specified than passed. (arg: 1)\n")},
      {R"~(return catch(sprintf("%d"));)~",
       q(p + "More arguments specified than passed. (arg: 0)\n")},
      {R"~(return catch(sprintf("%*d", 3));)~",
       q(p + "More arguments specified than passed. (arg: 1)\n")},
      {R"~(return catch(sprintf("%s %*d", "a", "x", 1));)~",
       q(p + "Incorrect argument type to *. (arg: 1)\n")},
      {R"~(return catch(sprintf("%.d", 1));)~", q(p + "Expected presision not found. (arg: 0)\n")},
      {R"~(return catch(sprintf("%:s", "a"));)~",
       q(p + "Expected presision not found. (arg: 0)\n")},
      {R"~(return catch(sprintf("%s", 1));)~", q(p + "Incorrect argument to type %s. (arg: 0)\n")},
      {R"~(return catch(sprintf("%s", ({ })));)~",
       q(p + "Incorrect argument to type %s. (arg: 0)\n")},
      {R"~(return catch(sprintf("%=s", "x"));)~",
       q(p + "Column/table mode requires a field size. (arg: 0)\n")},
      {R"~(return catch(sprintf("%#s", "x"));)~",
       q(p + "Column/table mode requires a field size. (arg: 0)\n")},
      {R"~(return catch(sprintf("%'abc", 1));)~",
       q(p + "Unexpected end of format string. (arg: 0)\n")},
      {R"~(return catch(sprintf("%''d", 1));)~", q(p + "Null pad string specified. (arg: 0)\n")},
      {R"~(return catch(sprintf("%@d", 1));)~", q(p + "Array expected. (arg: 0)\n")},
      // Huge widths and precisions give the overflow error, never a huge text.
      {R"~(return catch(sprintf("%100000d", 1));)~", q(p + "BUFF_SIZE overflowed... (arg: 0)\n")},
      {R"~(return catch(sprintf("%*s", 2147483647, "a"));)~",
       q(p + "BUFF_SIZE overflowed... (arg: 1)\n")},
      {R"~(return catch(sprintf("%.100000f", 1.0));)~",
       q(p + "BUFF_SIZE overflowed... (arg: 0)\n")},
      {R"~(return catch(sprintf("%99999999999999999999s", "a"));)~",
       q(p + "BUFF_SIZE overflowed... (arg: 0)\n")},
      {R"~(return catch(sprintf("%-=70000s", "a b"));)~",
       q(p + "BUFF_SIZE overflowed... (arg: 0)\n")},
      {R"~(return catch(sprintf("%@-40000s", ({ "a", "b" })));)~",
       q(p + "BUFF_SIZE overflowed... (arg: 0)\n")},
      // After an error the next call starts clean.
      {R"~(catch(sprintf("%-=3s %d", "aaaa bbbb", "x")); return sprintf("%s", "ok");)~", q("ok")},
  });
}

TEST_F(Sprintf, DeepAndCyclicValuesAreBounded) {
  // deep() wraps 1 in fifteen arrays, more than are printed, so the 1 never shows. cyclic()
  // catches the error first and then clears both elements, because an array that refers to itself
  // would keep its reference count above zero.
  object *ob = compile(
      "mixed deep() { mixed a = 1; for (int i = 0; i < 15; i++) a = ({ a }); return "
      "sprintf(\"%O\", a); }\n"
      "mixed cyclic() { mixed *a = ({ 0, 0 }); string s; a[0] = a; a[1] = a;\n"
      "  s = catch(sprintf(\"%O\", a)); a[0] = 0; a[1] = 0; return s; }\n");
  ASSERT_NE(ob, nullptr);
  // Eleven levels print (indent 0 to 20); the next one is "...".
  std::string want;
  // k runs over 0, 2, ... 20, which is eleven opening lines; the loop below closes them in
  // reverse, with no newline after the outermost.
  for (int k = 0; k <= 20; k += 2) want += std::string(k, ' ') + "({ /* sizeof() == 1 */\n";
  // The twelfth level would stand at indent 22, past the limit, and its "..." is written without
  // any indent.
  want += "...\n";
  for (int k = 20; k >= 0; k -= 2) want += std::string(k, ' ') + "})" + (k ? "\n" : "");
  EXPECT_EQ(call(ob, "deep", 0), q(want));
  // A cycle stops at the same depth, but 2^11 branches are more than the
  // output may hold.
  EXPECT_EQ(call(ob, "cyclic", 0), q("*(s)printf(): BUFF_SIZE overflowed... (arg: 0)\n"));

  // Driver code gets the text cut at the limit.
  array *a = allocate_array(100);
  svalue v = {SV_ARRAY, 0, {0}};
  v.u.arr = a;
  // Each assignment adds a reference to the array it is stored in, on top of the one from
  // allocate_array().
  for (int i = 0; i < 100; ++i) assign_svalue(&a->item[i], &v);
  std::string out;
  svalue_to_string(&v, out, 0, 0, 0);
  // Unlike sprintf, which raises an error, this call returns normally with exactly the limit's
  // worth of text.
  EXPECT_EQ(out.size(), static_cast<size_t>(SVALUE_TEXT_LIMIT));
  // The first 26 characters are the 24 of the opening, the newline and one space of the first
  // element's indent, so the text is cut at its end and not at its start.
  EXPECT_EQ(out.substr(0, 26), "({ /* sizeof() == 100 */\n ");
  // Overwriting the elements drops the references the array holds to itself. Without this,
  // free_array() would release only the outer one and the array would never be freed.
  for (int i = 0; i < 100; ++i) assign_svalue(&a->item[i], &const0);
  free_array(a);
}

TEST_F(Sprintf, ObjectsMasterDescriptionAndReentry) {
  // object_name() calls sprintf only when it is asked about the master itself, so one master
  // serves both the normal description and the refused nested call.
  object *master = compile(
      "string kind(object ob) { return \"thing\"; }\n"
      "string object_name(object ob) { if (ob == this_object()) return catch(sprintf(\"x\"));\n"
      "  return \"a \" + kind(ob); }\n",
      "secure/master");
  ASSERT_NE(master, nullptr);
  object *ob = compile("mixed show(mixed x) { return sprintf(\"%O\", x); }\n", "obj/thing");
  ASSERT_NE(ob, nullptr);
  object *other = compile("int x;\n", "obj/other");
  ASSERT_NE(other, nullptr);

  // Without a master the object prints as its name.
  push_object(other);
  EXPECT_EQ(call(ob, "show", 1), q("obj/other"));
  // The flag is set by hand, without really destructing the object, to show that such an object
  // prints as 0.
  other->flags |= O_DESTRUCTED;
  push_object(other);
  EXPECT_EQ(call(ob, "show", 1), q("0"));
  // The same object is printed again below and has to count as live. The cast is there because ~
  // widens its operand to int.
  other->flags &= static_cast<unsigned short>(~O_DESTRUCTED);

  // Set only now, so that the checks above run without a master. TearDown() clears it again.
  master_ob = master;
  push_object(other);
  // The part in parentheses is the string object_name() returned, in quotes: "a " and the "thing"
  // from kind().
  EXPECT_EQ(call(ob, "show", 1), q("obj/other (\"a thing\")"));
  // sprintf inside object_name is refused.
  push_object(master);
  // The inner error is caught by object_name(), which returns its text as the description. The
  // outer sprintf goes on and prints that text inside the parentheses.
  EXPECT_EQ(
      call(ob, "show", 1),
      q("secure/master (\"*Illegal to use sprintf() within the object_name() master call.\n\")"));
  // The guard is down again afterwards.
  push_object(other);
  // If the mark for being inside object_name() stayed set after the refused call, this would be
  // refused as well.
  EXPECT_EQ(call(ob, "show", 1), q("obj/other (\"a thing\")"));
}

TEST_F(Sprintf, PrintfSendsToThisPlayerOnly) {
  // printf passes its text to catch_tell() of the current player, which appends it to got. The
  // object plays both parts here, so the returned got shows what was sent, and the empty
  // printf("") adds nothing to it.
  object *ob = compile(
      "string got = \"\";\n"
      "void catch_tell(string s) { got += s; }\n"
      "mixed t() { printf(\"%d-%s|\", 1, \"a\"); printf(\"\"); return got; }\n"
      "mixed bad() { printf(\"%d\", \"x\"); return got; }\n");
  ASSERT_NE(ob, nullptr);
  // No this_player(): nothing is formatted, so a bad format passes unseen.
  EXPECT_EQ(call(ob, "bad", 0), q(""));
  EXPECT_EQ(call(ob, "t", 0), q(""));
  // From here on there is a receiver, so the format is worked through and the bad one below is
  // noticed.
  command_giver = ob;
  EXPECT_EQ(call(ob, "t", 0), q("1-a|"));
  // The error is not caught in LPC, so call() reports its bare text: no quotes, as it is no string
  // result, and no leading "*", which appears where catch() returns the message.
  EXPECT_EQ(call(ob, "bad", 0), "*ERROR: (s)printf(): Incorrect argument type to %d.\n");
}

// ------------------------------------------------------------ driver calls
TEST_F(Sprintf, SvalueToStringOfEveryKind) {
  svalue v;
  std::string out;

  // v is used again for each kind, so type, subtype and the union member are set afresh where the
  // next kind needs them.
  v = const0;
  v.type = SV_INVALID;
  svalue_to_string(&v, out, 0, 0, 0);
  EXPECT_EQ(out, "T_INVALID");

  out.clear();
  buffer *b = allocate_buffer(3);
  v.type = SV_BUFFER;
  v.subtype = 0;
  v.u.buf = b;
  // The third argument is the indent and the fourth asks for a comma and newline after the value:
  // 2 and 1 give two spaces, the text and ",\n".
  svalue_to_string(&v, out, 2, 1, 0);
  EXPECT_EQ(out, "  <buffer>,\n");
  // v holds the only reference to the buffer, so this releases it before v is given another kind.
  free_svalue(&v);

  out.clear();
  svalue target = const1;
  v.type = SV_LVALUE;
  // Points at a local variable and owns nothing, so this value is not freed. The indent comes
  // before "lvalue: ", and the value behind it follows with no indent of its own.
  v.u.lvalue = &target;
  svalue_to_string(&v, out, 4, 0, 0);
  EXPECT_EQ(out, "    lvalue: 1");

  out.clear();
  v.type = SV_ERROR_HANDLER;
  svalue_to_string(&v, out, 0, 0, 1);
  EXPECT_EQ(out, "!ERROR: GARBAGE SVALUE!");

  // Classes, one member and several.
  for (int n : {1, 2}) {
    // svalue_to_string() appends to out, so it has to be emptied before each value.
    out.clear();
    class_value *c = allocate_class_by_size(n);
    // The members are set before printing, so that the expected text depends on known values.
    for (int i = 0; i < n; ++i) c->item[i] = const1;
    v.type = SV_CLASS;
    v.subtype = 0;
    v.u.cls = c;
    svalue_to_string(&v, out, 0, 0, 0);
    free_svalue(&v);
    // One member takes the singular "element". Commas stand only between members, and the closing
    // parenthesis has a single space before it.
    EXPECT_EQ(out, n == 1 ? "CLASS( 1 element\n  1\n )" : "CLASS( 2 elements\n  1,\n  1\n )");
  }

  // Indent 21 or more: only "...".
  out.clear();
  v = const1;
  // Arrays indent by two and step from 20 to 22, so 21 is tried directly as the first indent that
  // is refused.
  svalue_to_string(&v, out, 21, 0, 0);
  EXPECT_EQ(out, "...");

  // The builder form appends to an outbuf.
  outbuf ob;
  // Has to come before the first outbuf_add(), since ob is an uninitialised local.
  outbuf_zero(&ob);
  outbuf_add(&ob, "x=");
  v.type = SV_FLOAT;
  // 0.25 is exact in binary, so the text does not depend on rounding.
  v.u.real = 0.25f;
  svalue_to_string(&v, &ob, 0, 0, 0);
  EXPECT_STREQ(ob.buffer, "x=0.25");
  // The finished buffer belongs to the caller, like a result of string_print_formatted().
  free_malloced_string(ob.buffer);
}

TEST_F(Sprintf, StringPrintFormattedAndBadArgumentText) {
  svalue args[2] = {const1, const0};
  char *s = string_print_formatted("%d/%d", 2, args);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "1/0");
  free_malloced_string(s);
  // Empty output is null here and not "", so driver code must check before using it; LPC code
  // still gets "" from sprintf("").
  EXPECT_EQ(string_print_formatted("", 0, args), nullptr);
  // The result is cut to the maximum string length, like any string made.
  int saved = max_string_length;
  s = string_print_formatted("abcdefgh", 0, args);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "abcdefgh");
  free_malloced_string(s);
  max_string_length = 4;
  s = string_print_formatted("abcdefgh", 0, args);
  // Restored straight after the call and before the assertion, which would leave the test on
  // failure and pass the limit of 4 on to later tests.
  max_string_length = saved;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "abcd");
  free_malloced_string(s);

  // bad_argument prints the value it got in the full printed form.
  object *ob = compile("mixed t() { mixed a = ({ 1 }); return catch(sscanf(a, \"%d\")); }\n");
  ASSERT_NE(ob, nullptr);
  EXPECT_EQ(
      call(ob, "t", 0),
      q("*Bad argument 1 to sscanf\nExpected: string Got: ({ /* sizeof() == 1 */\n  1\n}).\n"));
}

}  // namespace
