// The LPC indenter: a table of fragments with the exact text it makes of
// them at shiftwidths 2 and 4 (a tab for every 8 columns), and the message
// of the line where it gives up.  A run that gives up leaves the lines
// before that line re-indented and the rest as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efuns/indent.h"

namespace {

// Runs indent_code over text fragments and checks the resulting lines, its return value and its
// messages. split turns a fragment into the vector of lines that indent_code edits in place, and
// join turns it back so that whole texts can be compared. Messages arrive through collect, which
// appends them to the shared string said, so a test that checks messages must clear said before
// the call.
std::string said;
// Appends instead of assigning because one run reports several messages, and the tests compare
// them as one string.
void collect(const char *text) { said += text; }

// Each line must end in a newline: text after the last one is dropped, so "a\nb" gives only "a". A
// blank line becomes an empty string, and empty text gives no lines.
std::vector<std::string> split(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Undoes split for text that ends in a newline; an empty vector gives an empty string.
std::string join(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// More open parentheses than the nesting stack holds.
std::string deep_parens() { return "x = " + std::string(1100, '(') + "\n"; }
// A line that one level of indentation makes longer than a line may be.
std::string long_line() { return "{\n" + std::string(2046, 'x') + "\n}\n"; }

struct indent_case {
  const char *name;
  std::string input;
  std::string width2;
  std::string width4;
  // Only the middle message; the test adds the opening and the closing one around it.
  const char *error;  // the message of the line that stops the run, or null
};

// At shiftwidth 4 the while of the first row is at column 8, hence one tab, and its body at column
// 12, hence a tab and four spaces. A line continued inside parentheses moves in by half a
// shiftwidth: the arguments of foo land at 2 + 1 = 3 or 4 + 2 = 6 columns. Later lines of a
// comment shift along with its first line, so 3 spaces become 5 or 7. The rest of a continued
// string and the body of a text block stay as they are, because their spaces are content.
const indent_case cases[] = {
    {"nested blocks",
     "void f() {\n"
     "if (a) {\n"
     "while (b) {\n"
     "c();\n"
     "}\n"
     "}\n"
     "}\n",
     // shiftwidth 2
     "void f() {\n"
     "  if (a) {\n"
     "    while (b) {\n"
     "      c();\n"
     "    }\n"
     "  }\n"
     "}\n",
     // shiftwidth 4
     "void f() {\n"
     "    if (a) {\n"
     "\twhile (b) {\n"
     "\t    c();\n"
     "\t}\n"
     "    }\n"
     "}\n",
     nullptr},
    {"switch",
     "switch (x) {\n"
     "case 1:\n"
     "y();\n"
     "break;\n"
     "default:\n"
     "z();\n"
     "}\n",
     // shiftwidth 2
     "switch (x) {\n"
     "case 1:\n"
     "  y();\n"
     "  break;\n"
     "default:\n"
     "  z();\n"
     "}\n",
     // shiftwidth 4
     "switch (x) {\n"
     "case 1:\n"
     "    y();\n"
     "    break;\n"
     "default:\n"
     "    z();\n"
     "}\n",
     nullptr},
    {"else if",
     "if (a)\n"
     "b();\n"
     "else if (c)\n"
     "d();\n"
     "else {\n"
     "e();\n"
     "}\n",
     // shiftwidth 2
     "if (a)\n"
     "  b();\n"
     "else if (c)\n"
     "  d();\n"
     "else {\n"
     "  e();\n"
     "}\n",
     // shiftwidth 4
     "if (a)\n"
     "    b();\n"
     "else if (c)\n"
     "    d();\n"
     "else {\n"
     "    e();\n"
     "}\n",
     nullptr},
    {"do and for",
     "do {\n"
     "x--;\n"
     "} while (x);\n"
     "for (;;)\n"
     "y;\n"
     "z;\n",
     // shiftwidth 2
     "do {\n"
     "  x--;\n"
     "} while (x);\n"
     "for (;;)\n"
     "  y;\n"
     "z;\n",
     // shiftwidth 4
     "do {\n"
     "    x--;\n"
     "} while (x);\n"
     "for (;;)\n"
     "    y;\n"
     "z;\n",
     nullptr},
    {"multi-line conditions, calls and literals",
     "if (a &&\n"
     "b) {\n"
     "foo(1,\n"
     "2,\n"
     "3);\n"
     "}\n"
     "x = ({ 1,\n"
     "2 });\n"
     "m = ([ \"k\" :\n"
     "1 ]);\n",
     // shiftwidth 2
     "if (a &&\n"
     " b) {\n"
     "  foo(1,\n"
     "   2,\n"
     "   3);\n"
     "}\n"
     "x = ({ 1,\n"
     " 2 });\n"
     "m = ([ \"k\" :\n"
     " 1 ]);\n",
     // shiftwidth 4
     "if (a &&\n"
     "  b) {\n"
     "    foo(1,\n"
     "      2,\n"
     "      3);\n"
     "}\n"
     "x = ({ 1,\n"
     "  2 });\n"
     "m = ([ \"k\" :\n"
     "  1 ]);\n",
     nullptr},
    {"comments and strings with braces",
     "f() {\n"
     "/* { not a brace\n"
     "   still comment */\n"
     "x = \"}\"; // {\n"
     "y = '{';\n"
     "}\n",
     // shiftwidth 2
     "f() {\n"
     "  /* { not a brace\n"
     "     still comment */\n"
     "  x = \"}\"; // {\n"
     "  y = '{';\n"
     "}\n",
     // shiftwidth 4
     "f() {\n"
     "    /* { not a brace\n"
     "       still comment */\n"
     "    x = \"}\"; // {\n"
     "    y = '{';\n"
     "}\n",
     nullptr},
    {"string continued over a line",
     "f() {\n"
     "s = \"one \\\n"
     "  two\";\n"
     "    t;\n"
     "}\n",
     // shiftwidth 2
     "f() {\n"
     "  s = \"one \\\n"
     "  two\";\n"
     "  t;\n"
     "}\n",
     // shiftwidth 4
     "f() {\n"
     "    s = \"one \\\n"
     "  two\";\n"
     "    t;\n"
     "}\n",
     nullptr},
    {"preprocessor lines, blank lines, text blocks",
     "#define X { \\\n"
     "  more\n"
     "  \t  \n"
     "f() {\n"
     "@END\n"
     "  text {\n"
     "END;\n"
     "  x;\n"
     "}\n",
     // shiftwidth 2
     "#define X { \\\n"
     "  more\n"
     "\n"
     "f() {\n"
     "  @END\n"
     "  text {\n"
     "END;\n"
     "  x;\n"
     "}\n",
     // shiftwidth 4
     "#define X { \\\n"
     "  more\n"
     "\n"
     "f() {\n"
     "    @END\n"
     "  text {\n"
     "END;\n"
     "    x;\n"
     "}\n",
     nullptr},
    {"already indented with tabs",
     "f() {\n"
     "\t\t\tx;\n"
     "        y;\n"
     "}\n",
     // shiftwidth 2
     "f() {\n"
     "  x;\n"
     "  y;\n"
     "}\n",
     // shiftwidth 4
     "f() {\n"
     "    x;\n"
     "    y;\n"
     "}\n",
     nullptr},
    {"unbalanced closes",
     "f() {\n"
     "}\n"
     "}\n"
     "x;\n"
     ")\n"
     "y;\n",
     // shiftwidth 2
     "f() {\n"
     "}\n"
     "}\n"
     "x;\n"
     ")\n"
     "y;\n",
     // shiftwidth 4
     "f() {\n"
     "}\n"
     "}\n"
     "x;\n"
     ")\n"
     "y;\n",
     nullptr},
    {"unterminated string",
     "f() {\n"
     "x;\n"
     "y = \"open;\n"
     "z;\n"
     "}\n",
     // shiftwidth 2
     "f() {\n"
     "  x;\n"
     "y = \"open;\n"
     "z;\n"
     "}\n",
     // shiftwidth 4
     "f() {\n"
     "    x;\n"
     "y = \"open;\n"
     "z;\n"
     "}\n",
     "Unterminated string in line 3\n"},
    {"nesting too deep", deep_parens(), deep_parens(), deep_parens(),
     "Nesting too deep in line 1\n"},
    {"result too long", long_line(), long_line(), long_line(),
     "Result of shift would be too long, line 2\n"},
};

TEST(Indent, FragmentsAtShiftwidthsTwoAndFour) {
  for (const indent_case &c : cases) {
    for (int width : {2, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", shiftwidth " + std::to_string(width));
      // Split again for each width, since the previous run has already changed its lines.
      std::vector<std::string> lines = split(c.input);
      said.clear();
      int r = indent_code(lines, width, collect);
      // Checked for stopped runs too, which shows that the lines from the failing one onward were
      // left alone.
      EXPECT_EQ(join(lines), width == 2 ? c.width2 : c.width4);
      if (c.error) {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(said,
                  std::string("Indenting entire code...\n") + c.error + "Indentation halted.\n");
      } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(said, "Indenting entire code...\nIndentation complete.\n");
      }
    }
  }
}

// The indentation of a line depends on the lines before it only through the
// state carried over; running the same text again changes nothing.
TEST(Indent, IndentedTextIsAFixedPoint) {
  for (const indent_case &c : cases) {
    // Rows that stop have no fully indented text to feed back in.
    if (c.error) continue;
    for (int width : {2, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", shiftwidth " + std::to_string(width));
      // Starts from the expected text in the table, not from the output of an earlier run, so this
      // test does not depend on the one above. It also gives the indenter input that already
      // contains tabs.
      std::vector<std::string> lines = split(width == 2 ? c.width2 : c.width4);
      // The messages pile up in said unread; the tests that do check them clear it first.
      indent_code(lines, width, collect);
      EXPECT_EQ(join(lines), width == 2 ? c.width2 : c.width4);
    }
  }
}

// With no lines at all the run still counts as a success and sends both the opening and the
// closing message.
TEST(Indent, EmptyBufferCompletes) {
  std::vector<std::string> lines;
  said.clear();
  EXPECT_EQ(indent_code(lines, 4, collect), 0);
  EXPECT_EQ(said, "Indenting entire code...\nIndentation complete.\n");
}

}  // namespace
