// String efuns: case changes, strcmp, strsrch, replace_string,
// repeat_string, pluralize and terminal_colour.  Each case is a table of
// calls and the results they must give.  capitalize is called as efun::
// because the simul_efun object of this mudlib replaces it.
inherit "/std/test";

// Each name in cases belongs to a function called test_ plus that name, which returns a pair: the
// array of results and the array they must equal, matched by position. A call added to one array
// needs its result at the same index in the other.
void create() {
  area = "strings";
  cases = ({ "case_changes", "case_change_leaves_argument", "strcmp_order", "strsrch_table",
             "replace_string_table", "replace_string_errors", "replace_string_too_long",
             "repeat_string_table", "pluralize_table", "terminal_colour_codes",
             "terminal_colour_wrap", "terminal_colour_wrap_codes", "terminal_colour_errors",
             "terminal_colour_cut", "argument_types" });
}

// Characters that are not letters must pass unchanged. The marks in the last two calls sit right
// beside the letters in ASCII: @ and [ enclose A to Z, and ` and { enclose a to z, so a range
// check that is off by one would alter them.
mixed *test_case_changes() {
  return ({ ({ efun::capitalize("abc"), efun::capitalize(""), efun::capitalize("1a"),
               efun::capitalize("Abc"),
               lower_case("HeLLo 1"), upper_case("HeLLo 1"), lower_case("abc"), upper_case(""),
               lower_case("A[Z]@"), upper_case("a{z}`") }),
            ({ "Abc", "", "1a", "Abc", "hello 1", "HELLO 1", "abc", "", "a[z]@", "A{Z}`" }) });
}

// The argument is a shared string: changing the result must not change it.
mixed *test_case_change_leaves_argument() {
  // The initialisers run from left to right, so capitalize reads s after upper_case has run. Had
  // upper_case written into the shared text, capitalize would start from HELLO and u could not be
  // Hello.
  string s = "hello", t = upper_case(s), u = efun::capitalize(s);

  return ({ ({ s, t, u, "hello" }), ({ "hello", "HELLO", "Hello", s }) });
}

// Reduces a number to -1, 0 or 1, because only the sign of a strcmp result for unequal strings is
// fixed, not its size.
int sign(int n) { return n < 0 ? -1 : n > 0; }

// Equal strings are compared without sign(), since their result must be exactly 0. The last pair
// needs bytes compared as unsigned: \xe9 is 233 and sorts after "a" (97), while as a signed byte
// it would be -23 and sort before it.
mixed *test_strcmp_order() {
  return ({ ({ sign(strcmp("a", "b")), sign(strcmp("b", "a")), strcmp("abc", "abc"),
               sign(strcmp("ab", "a")), sign(strcmp("a", "ab")), strcmp("", ""),
               sign(strcmp("a", "\xe9")) }),
            ({ -1, 1, 0, 1, -1, 0, -1 }) });
}

// A third argument of 1 searches from the end, so "c" in "abcabc" is found at 5 instead of 2. The
// index returned is still counted from the front. An integer pattern is a character code. An empty
// pattern, the code 0 and a pattern longer than the text all give -1.
mixed *test_strsrch_table() {
  return ({ ({ strsrch("abcabc", "c", 1), strsrch("abcabc", "c"), strsrch("abc", ""),
               strsrch("abc", 'b'), strsrch("abc", 0), strsrch("ab", "abc"),
               strsrch("abcabc", "bc", 1), strsrch("abc", "d"), strsrch("aaa", "aa", 1),
               strsrch("abcabc", 'a', 1), strsrch("", "a"), strsrch("abc", "abc", 1) }),
            ({ 5, 2, -1, 1, -1, -1, 4, -1, 1, 3, -1, 0 }) });
}

// With four arguments the fourth is the number of matches to replace, so 2 turns "aaa" into "bba";
// 0 replaces all and -1 none. With five, the last two are the first and last match to replace: 2,
// 3 gives "abb", 2, 0 has no upper end, and 3, 2 is an empty range. Replaced text is not searched
// again, so "abab" becomes "baba" and stays so.
mixed *test_replace_string_table() {
  return ({ ({ replace_string("aaa", "a", "b", 2), replace_string("aaa", "a", "b", 2, 3),
               replace_string("abc", "", "x"), replace_string("hello world", "o", "0"),
               replace_string("aaaa", "aa", "b"), replace_string("abc", "b", ""),
               replace_string("abc", "b", "xyz"), replace_string("aaa", "a", "b", 0),
               replace_string("aaa", "a", "b", 3, 2), replace_string("aaa", "a", "b", 2, 0),
               replace_string("abab", "ab", "ba"), replace_string("abc", "x", "y"),
               replace_string("aaa", "a", "b", -1), replace_string("a.b.c", ".", "::", 1, 1) }),
            ({ "bba", "abb", "abc", "hell0 w0rld", "bb", "ac", "axyzc", "bbb", "aaa", "abb",
               "baba", "abc", "aaa", "a::b.c" }) });
}

// The number and types of the optional arguments are checked when the call runs, which is why
// catch can return the message. The caught text starts with an asterisk and ends with a newline,
// and both are part of the comparison.
mixed *test_replace_string_errors() {
  return ({ ({ catch(replace_string("a", "a", "b", 1, 2, 3)),
               catch(replace_string("a", "a", "b", "x")),
               catch(replace_string("a", "a", "b", 1, "x")) }),
            ({ "*Too many args to replace_string.\n", "*Bad argument 4 to replace_string()\n",
               "*Bad argument 5 to replace_string()\n" }) });
}

// A longer replacement whose result would reach the maximum string length
// (200000 here) gives the undefined 0; one just below it is a string.
mixed *test_replace_string_too_long() {
  string b200 = repeat_string("b", 200);
  // 1000 matches of 200 characters make exactly 200000, which is already refused; 999 matches make
  // 199800 and pass.
  mixed at_limit = replace_string(repeat_string("a", 1000), "a", b200);
  mixed below = replace_string(repeat_string("a", 999), "a", b200);

  return ({ ({ at_limit, undefinedp(at_limit), strlen(below) }), ({ 0, 1, 199800 }) });
}

// A count of zero or less gives an empty string. The last call asks for 300 million characters and
// is cut to the limit, unlike replace_string, which gives no string at all. As 200000 is not a
// multiple of 3, the cut falls inside a copy of "abc".
mixed *test_repeat_string_table() {
  return ({ ({ repeat_string("ab", 3), repeat_string("ab", 0), repeat_string("ab", -1),
               repeat_string("ab", 1), repeat_string("", 5),
               strlen(repeat_string("abc", 100000000)) }),
            ({ "ababab", "", "", "ab", "", 200000 }) });
}

// A leading article is dropped, and in a phrase with "of" the word before it changes, as in "boxes
// of matches"; otherwise the last word does. Irregular words are matched whatever their case and
// come out in lower case: "big MOUSE" gives "big mice".
mixed *test_pluralize_table() {
  string *words = ({ "a knife", "box of matches", "pair of shoes", "child", "Sheep", "an apple",
                     "red fox", "staff", "chief", "leaf", "church", "bush", "potato", "datum",
                     "fireman", "gas", "axis", "cactus", "kiss", "fly", "day", "quiz", "waltz",
                     "cat", "are", "was", "A Goose", "big MOUSE", "An ox", "deer" });
  string *plurals = ({ "knives", "boxes of matches", "pairs of shoes", "children", "Sheep",
                       "apples", "red foxes", "staves", "chiefs", "leaves", "churches", "bushes",
                       "potatoes", "data", "firemen", "gasses", "axes", "cacti", "kisses", "flies",
                       "days", "quizzes", "waltzes", "cats", "is", "were", "geese", "big mice",
                       "oxen", "deer" });
  mixed *got = ({ });

  // The results are gathered in the order of words, so words and plurals must stay aligned. The
  // empty string is added apart from them because its result is the integer 0, which a string
  // array should not hold.
  foreach (string w in words) got += ({ pluralize(w) });
  return ({ got + ({ pluralize("") }), plurals + ({ 0 }) });
}

// Text between %^ marks is looked up in m and replaced if its value there is a string. A missing
// key, or one with another value such as the 1 under "N", leaves the name in the text without its
// marks.
mixed *test_terminal_colour_codes() {
  mapping m = ([ "B" : "x", "N" : 1 ]);

  return ({ ({ terminal_colour("a%^B%^c", m), terminal_colour("a%^B%^c", ([ ])),
               terminal_colour("abc", m), terminal_colour("%^%^a%^", m),
               terminal_colour("a%^N%^c", m), terminal_colour("%^B%^%^B%^", m) }),
            ({ "axc", "aBc", "abc", "a", "aNc", "xx" }) });
}

// The third argument is the width and the fourth the indent of the lines after a break; a width of
// 0 turns wrapping off. The indent counts towards the width: with 5 and 1, " d e" takes four
// columns and " f" would make six, so f moves down. A word longer than the line is split, the
// space at a break is dropped, and an indent of -1 gives two spaces here.
mixed *test_terminal_colour_wrap() {
  mapping m = ([ ]);

  return ({ ({ terminal_colour("aaa bbb ccc", m, 8), terminal_colour("aaa bbb ccc", m, 8, 2),
               terminal_colour("abcdefghij", m, 4), terminal_colour("ab\ncd", m, 10, 2),
               terminal_colour("ab\n", m, 10, 2), terminal_colour("abc", m, 1),
               terminal_colour("abcdef", m, 4, -1), terminal_colour("abcd efgh", m, 4),
               terminal_colour("a b c d e f", m, 5, 1), terminal_colour("abc", m, 0) }),
            ({ "aaa bbb\nccc", "aaa bbb\n  ccc", "abcd\nefgh\nij", "ab\n  cd", "ab\n",
               "ab\nc", "abcd\n  ef", "abcd\nefgh", "a b c\n d e\n f", "abc" }) });
}

// Colour codes take no columns and move with the text after a break.
mixed *test_terminal_colour_wrap_codes() {
  mapping m = ([ "R" : "<r>", "N" : "<n>" ]);

  // In the second call "aaa bbb" needs seven columns of six, so the break goes back to the space
  // and the code moves down inside "bbb". In the third, a code alone after the newline brings no
  // indent with it.
  return ({ ({ terminal_colour("%^R%^aaa bbb%^N%^ ccc", m, 8),
               terminal_colour("aaa bb%^R%^b ccc", m, 6),
               terminal_colour("ab\n%^N%^", m, 10, 2) }),
            ({ "<r>aaa bbb<n>\nccc", "aaa\nbb<r>b\nccc", "ab\n<n>" }) });
}

mixed *test_terminal_colour_errors() {
  // Declared mixed so that the compiler lets the string through where a number is expected and the
  // check is left to run time.
  mixed x = "x";

  return ({ ({ catch(terminal_colour("a", ([ ]), 1, x)),
               catch(terminal_colour("a", ([ ]), x, 1)) }),
            ({ "*Bad argument 4 to terminal_colour()\n",
               "*Bad argument 3 to terminal_colour()\n" }) });
}

// The result is cut to the maximum string length (200000 here).
mixed *test_terminal_colour_cut() {
  mapping m = ([ "A" : repeat_string("x", 150000) ]);

  // Two codes of 150000 characters make 300000, so both calls pass the limit. The second one takes
  // the wrapping path, which has to make the same cut.
  return ({ ({ strlen(terminal_colour("%^A%^%^A%^", m)),
               strlen(terminal_colour("%^A%^%^A%^", m, 80)) }),
            ({ 200000, 200000 }) });
}

// Arguments of the wrong type, as the run-time check reports them.
mixed *test_argument_types() {
  // strsrch accepts both a string and an integer as its pattern, so a float is needed to give it a
  // wrong type.
  mixed five = 5, real = 1.5, word = "b";

  return ({ ({ catch(efun::capitalize(five)), catch(strsrch("a", real)), catch(strcmp("a", five)),
               catch(replace_string("a", five, "b")), catch(repeat_string("a", word)) }),
            ({ "*Bad argument 1 to capitalize()\nExpected: string Got: 5.\n",
               "*Bad argument 2 to strsrch()\nExpected: int or string Got: 1.5.\n",
               "*Bad argument 2 to strcmp()\nExpected: string Got: 5.\n",
               "*Bad argument 2 to replace_string()\nExpected: string Got: 5.\n",
               "*Bad argument 2 to repeat_string()\nExpected: int Got: \"b\".\n" }) });
}
