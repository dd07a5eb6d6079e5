// Regular expressions as LPC code sees them: the dialect through regexp()
// on strings, every compile error, regexp() on arrays with its flags,
// reg_assoc, sscanf's patterns, and a pattern too costly to match.
inherit "/std/test";

void create() {
  area = "regexp";
  cases = ({ "nodes_and_escapes", "grouping", "compile_errors", "string_third_argument",
             "array_flags", "array_edge_cases", "array_bad_flags", "assoc_example",
             "assoc_overlapping", "assoc_default_token", "assoc_empty_matches",
             "assoc_current_position", "assoc_errors", "sscanf_patterns", "step_limit",
             "step_limit_in_each_efun", "still_serving_after_limit", "match_work_is_charged" });
}

// Runs regexp(subject, pattern) over ({ pattern, subject, expected, ... }):
// the rows whose result differs, as ({ pattern, subject, got }).
mixed *mismatches(mixed *table) {
  mixed *bad = ({ });
  for (int i = 0; i < sizeof(table); i += 3) {
    // catch() gives 0 when nothing went wrong, and the second call then fetches the result. If the
    // pattern raises an error, its message stays in got and the row is reported with it.
    mixed got = catch(regexp(table[i + 1], table[i]));
    if (!got) got = regexp(table[i + 1], table[i]);
    if (got != table[i + 2]) bad += ({ ({ table[i], table[i + 1], got }) });
  }
  return bad;
}

// Backslashes are doubled because LPC strings use them up first: "a\\.c" reaches regexp() as a\.c.
// The rows also fix less usual points: "]" right after "[" is an ordinary member, "^" does not
// match after a newline, "\\n" is the letter n, "_" belongs to words, and braces are plain
// characters.
mixed *test_nodes_and_escapes() {
  return ({ mismatches(({
    "b", "abc", 1,           "^b", "abc", 0,          "^a", "abc", 1,
    "c$", "abc", 1,          "b$", "abc", 0,          "^$", "", 1,
    "^b", "a\nb", 0,         "a.c", "abc", 1,         "a.c", "ac", 0,
    "a\\.c", "abc", 0,       "a\\.c", "a.c", 1,
    "[a-c]", "xxb", 1,       "[a-c]", "xyz", 0,       "[^a-c]", "abc", 0,
    "[^a-c]", "abd", 1,      "[]x]", "]", 1,          "[-a]", "-", 1,
    "[a-]", "-", 1,          "[^]]", "]", 0,
    "ab*c", "ac", 1,         "ab+c", "ac", 0,         "ab+c", "abbbc", 1,
    "ab?c", "abc", 1,        "ab?c", "abbc", 0,       "^(ab)+$", "abab", 1,
    "^(ab)+$", "aba", 0,     "^(ab)*$", "", 1,        "^(a|b)?c$", "c", 1,
    "^[0-9]+x$", "123x", 1,  "^.*$", "anything", 1,
    "cat|dog", "hotdog", 1,  "^(cat|dog)$", "cats", 0, "a||b", "", 1,
    "\\<x", " x", 1,         "\\<x", "ax", 0,         "x\\>", "ax b", 1,
    "x\\>", "xa", 0,         "\\<_1\\>", "a _1 b", 1, "\\<ab\\>", "xab", 0,
    "a\\tb", "a\tb", 1,      "a\\rb", "a\rb", 1,      "a\\bb", "a\bb", 1,
    "\\n", "n", 1,           "\\n", "\n", 0,          "a\\|b", "a|b", 1,
    "a\\|b", "a", 0,         "\\*", "*", 1,           "\\\\", "\\", 1,
    "a{2}", "aa", 0,         "a{2}", "a{2}", 1,
  })), ({ }) });
}

// The efuns group with plain parentheses; backslashed ones are literal.
mixed *test_grouping() {
  // In the third call "\\(" asks for a real parenthesis, which "abab" does not have, so it gives
  // 0; the other three match.
  return ({ ({ regexp("abab", "^(ab)+$"), regexp("(ab)", "^\\(ab\\)$"),
               regexp("abab", "^\\(ab\\)+$"), regexp("a(b", "a\\(b") }),
            ({ 1, 1, 0, 1 }) });
}

// patterns and the expected messages are paired by index, so a pattern added to one needs its
// message at the same place in the other.
mixed *test_compile_errors() {
  string *patterns = ({ "((((((((((a))))))))))", "(a", "a)", "(a*)*", "a**", "*a", "+a",
                        "?a", "[abc", "a]", "[z-a]", "a\\", "a\\{2\\}", "" });
  mixed *got = ({ });
  string big = "";
  for (int i = 0; i < 1000; i++) big += "[ab]";
  // The last entry is only a place for this pattern of 1000 times "[ab]", 4000 characters, which
  // goes with the last message.
  patterns[<1] = big;
  for (int i = 0; i < sizeof(patterns); i++) got += ({ catch(regexp("a", patterns[i])) });
  return ({ got, ({ "*too many ()\n", "*unmatched ()\n", "*unmatched ()\n",
                    "**+ operand could be empty\n", "*nested *?+\n", "** follows nothing\n",
                    "*+ follows nothing\n", "*? follows nothing\n", "*unmatched []\n",
                    "*unexpected ]\n", "*invalid [] range\n",
                    "*Regular expression cannot end with '\\'.  Use \"\\\\\".\n",
                    "*sorry, unimplemented operator\n", "*regexp too big\n" }) });
}

mixed *test_string_third_argument() {
  mixed flags = 1;
  return ({ catch(regexp("abc", "b", flags)), "*3rd argument illegal for regexp(string, string)\n" });
}

// The flag has two bits: 1 puts the position before each result, counted from 1, and 2 returns the
// strings that do not match. The 5 is no string and appears in neither, yet it takes up a
// position, so "x" is number 4.
mixed *test_array_flags() {
  mixed *v = ({ "ab", 5, "cb", "x" });
  return ({ ({ regexp(v, "b"), regexp(v, "b", 0), regexp(v, "b", 1), regexp(v, "b", 2),
               regexp(v, "b", 3), regexp(v, "^c") }),
            ({ ({ "ab", "cb" }), ({ "ab", "cb" }), ({ 1, "ab", 3, "cb" }), ({ "x" }),
               ({ 4, "x" }), ({ "cb" }) }) });
}

// An empty array returns before the pattern is compiled, so "(" raises no error there, while with
// one element it does. Under flag 2 elements that are not strings are still left out.
mixed *test_array_edge_cases() {
  mixed *none = regexp(({ "a", "b" }), "z");
  return ({ ({ regexp(({ }), "a"), regexp(({ }), "(", 1), none, regexp(({ 1, ({ "a" }) }), "a", 2),
               catch(regexp(({ "a" }), "(")), regexp(({ "a", "a" }), "a", 1) }),
            ({ ({ }), ({ }), ({ }), ({ }), "*unmatched ()\n", ({ 1, "a", 2, "a" }) }) });
}

mixed *test_array_bad_flags() {
  mixed flags = "x";
  // Only the first line of the message is compared; the slice is as long as the expected text,
  // newline included.
  string err = catch(regexp(({ "a" }), "a", flags));
  return ({ err[0..strlen("*Bad argument 3 to regexp()\n") - 1], "*Bad argument 3 to regexp()\n" });
}

// The two arrays run in parallel. Even places hold the text between matches with token 0, odd
// places a match with its token, so n matches give 2n + 1 entries, with "" where there is no text
// between.
mixed *test_assoc_example() {
  return ({ reg_assoc("a1b22", ({ "[0-9]+" }), ({ "num" })),
            ({ ({ "a", "1", "b", "22", "" }), ({ 0, "num", 0, "num", 0 }) }) });
}

// A match at the current position is taken at once (the first such
// pattern); otherwise the earliest match wins, ties to the earlier pattern.
mixed *test_assoc_overlapping() {
  // In "xabc" nothing matches at x. The earliest matches start at the a, where "ab" and "abc" tie,
  // and "ab" is earlier in the list; "c" is left as plain text. In "abcd" the match "ab" at the
  // start uses up the b that "bcd" would need.
  return ({ ({ reg_assoc("abcd", ({ "bcd", "b", "ab" }), ({ 1, 2, 3 })),
               reg_assoc("xabc", ({ "bc", "ab", "abc" }), ({ 1, 2, 3 })),
               reg_assoc("xbc", ({ "c", "bc", "b" }), ({ 1, 2, 3 })),
               reg_assoc("if x", ({ "[a-z]+", "if" }), ({ "word", "keyword" })),
               reg_assoc("a1b22c", ({ "[a-z]", "[0-9]+", "c$" }), ({ 1, 2, 3 })),
               reg_assoc("ab ab", ({ "\\<a", "b" }), ({ 1, 2 })) }),
            ({ ({ ({ "", "ab", "cd" }), ({ 0, 3, 0 }) }),
               ({ ({ "x", "ab", "c" }), ({ 0, 2, 0 }) }),
               ({ ({ "x", "bc", "" }), ({ 0, 2, 0 }) }),
               ({ ({ "", "if", " ", "x", "" }), ({ 0, "word", 0, "word", 0 }) }),
               ({ ({ "", "a", "", "1", "", "b", "", "22", "", "c", "" }),
                  ({ 0, 1, 0, 2, 0, 1, 0, 2, 0, 1, 0 }) }),
               ({ ({ "", "a", "", "b", " ", "a", "", "b", "" }), ({ 0, 1, 0, 2, 0, 1, 0, 2, 0 }) }) }) });
}

// The fourth argument is the token for text between matches, 0 when left out. With no patterns, or
// an empty string, the whole text is a single piece with that token.
mixed *test_assoc_default_token() {
  return ({ ({ reg_assoc("a b", ({ " " }), ({ "sp" }), "txt"),
               reg_assoc("abc", ({ }), ({ }), -1),
               reg_assoc("abc", ({ }), ({ })),
               reg_assoc("", ({ "a" }), ({ 1 }), "d") }),
            ({ ({ ({ "a", " ", "b" }), ({ "txt", "sp", "txt" }) }),
               ({ ({ "abc" }), ({ -1 }) }),
               ({ ({ "abc" }), ({ 0 }) }),
               ({ ({ "" }), ({ "d" }) }) }) });
}

// An empty match moves on by one character, so the scan ends.
mixed *test_assoc_empty_matches() {
  // In "aab", "a*" first takes "aa", then matches empty before the b; the scan steps over the b,
  // which becomes the closing text. At the end of the string "x*" and "a*" are not tried again,
  // but "$", found by searching ahead, does match there.
  return ({ ({ reg_assoc("ab", ({ "x*" }), ({ 1 })),
               reg_assoc("aab", ({ "a*" }), ({ 1 })),
               reg_assoc("ab", ({ "$" }), ({ 1 })) }),
            ({ ({ ({ "", "", "a", "", "b" }), ({ 0, 1, 0, 1, 0 }) }),
               ({ ({ "", "aa", "", "", "b" }), ({ 0, 1, 0, 1, 0 }) }),
               ({ ({ "ab", "", "" }), ({ 0, 1, 0 }) }) }) });
}

// "^" and the word start match at the current position of the scan.
mixed *test_assoc_current_position() {
  // After each a is taken the rest counts as a new start, so "^a" matches three times in "aaa".
  // "\\<a" finds the a of "xab" only when x was taken as a match before it; in a search from the
  // x, the a is inside a word.
  return ({ ({ reg_assoc("aaa", ({ "^a" }), ({ 1 })),
               reg_assoc("xab", ({ "x", "\\<a" }), ({ 1, 2 })),
               reg_assoc("xab", ({ "\\<a" }), ({ 1 })) }),
            ({ ({ ({ "", "a", "", "a", "", "a", "" }), ({ 0, 1, 0, 1, 0, 1, 0 }) }),
               ({ ({ "", "x", "", "a", "b" }), ({ 0, 1, 0, 2, 0 }) }),
               ({ ({ "xab" }), ({ 0 }) }) }) });
}

mixed *test_assoc_errors() {
  // Declared mixed so that the wrong types pass the compiler and are found by reg_assoc() itself.
  mixed tokens = "x", patterns = ({ "a", 1 });
  string bad3 = catch(reg_assoc("a", ({ "a" }), tokens));
  return ({ ({ bad3[0..strlen("*Bad argument 3 to reg_assoc()\n") - 1],
               catch(reg_assoc("a", ({ "a", "b" }), ({ 1 }))),
               catch(reg_assoc("a", patterns, ({ 1, 2 }))),
               catch(reg_assoc("a", ({ "a", "(" }), ({ 1, 2 }))) }),
            ({ "*Bad argument 3 to reg_assoc()\n",
               "*Pattern and token array sizes must be identical.\n",
               "*Non-string found in pattern array.\n", "*unmatched ()\n" }) });
}

// sscanf's patterns speak the same dialect.
mixed *test_sscanf_patterns() {
  string a, b;
  int n1 = sscanf("ab12", "%(a+)%s", a, b);
  // The values are copied into an array at once, because the next sscanf() writes to the same a
  // and b.
  mixed *first = ({ n1, a, b });
  // %s takes only the text before the first place where the pattern matches. The word "say"
  // matches at the very start, so a is empty and b is "say".
  int n2 = sscanf("say \"hi\" now", "%s%(\\<[a-z]+\\>)", a, b);
  mixed *second = ({ n2, a, b });
  int n3 = sscanf("(x)", "%(\\(x\\))", a);
  return ({ ({ first, second, ({ n3, a }), catch(sscanf("x", "%(a**)", a)) }),
            ({ ({ 2, "a", "b12" }), ({ 2, "", "say" }), ({ 1, "(x)" }), "*nested *?+\n" }) });
}

string run_of_a(int n) {
  string s = "";
  for (int i = 0; i < n; i++) s += "a";
  return s;
}

// A run of 30 letters can be split into groups of a+ in 2^29 ways, and each split fails because a
// c, not a b, follows the run. The limit turns that search into an error.
mixed *test_step_limit() {
  return ({ catch(regexp(run_of_a(30) + "cb", "(a+)+b")),
            "*pattern too complex to match (step limit reached)\n" });
}

mixed *test_step_limit_in_each_efun() {
  // In each call something harmless comes before the costly match or stands around it, the string
  // "x", the pattern "c" or sscanf's own scan, so the error has to pass out through that efun's
  // own loop.
  string text = run_of_a(30) + "cb", s;
  return ({ ({ catch(regexp(({ "x", text }), "(a|aa)+b")),
               catch(reg_assoc(text, ({ "c", "(a+)+b" }), ({ 1, 2 }))),
               catch(sscanf(text, "%((a+)+b)", s)) }),
            ({ "*pattern too complex to match (step limit reached)\n",
               "*pattern too complex to match (step limit reached)\n",
               "*pattern too complex to match (step limit reached)\n" }) });
}

// After a match was stopped, the same and other objects go on matching.
mixed *test_still_serving_after_limit() {
  string text = run_of_a(30) + "cb";
  catch(regexp(text, "(a+)+b"));
  // The first call uses the same text with a cheap pattern, the second the costly pattern on
  // "aaaaab", where the first attempt succeeds.
  return ({ ({ regexp(text, "a+cb$"), regexp(run_of_a(5) + "b", "(a+)+b"),
               load_object("/tests/data/plain") != 0 }),
            ({ 1, 1, 1 }) });
}

// The work of a match counts against the evaluation budget: a search that
// tries many positions costs more than one instruction.
mixed *test_match_work_is_charged() {
  // Doubling stops at 2^17 = 131072 characters, the first power of two that is not below 100000.
  string text = "a";
  int before, after, matched;
  while (strlen(text) < 100000) text += text;
  // eval_cost() tells what is left of the budget, so it falls as work is done and before - after
  // is the cost.
  before = eval_cost();
  // The only match is the last a with the x behind it, so the search fails at 131071 positions
  // first. Even a small charge for each block of positions takes the cost well above the 100 asked
  // for.
  matched = regexp(text + "x", "[ab]x|c");
  after = eval_cost();
  return ({ ({ matched, before - after > 100 }), ({ 1, 1 }) });
}
