// Bit strings: set_bit, clear_bit, test_bit and next_bit, six bits to a
// character stored as 32 plus the pattern; the maximum is 1200 bits here.
inherit "/std/test";

void create() {
  area = "bits";
  // run() puts "test_" before each name and calls it, so a name without such a function is
  // reported as "no result pair".
  cases = ({ "set_bit_table", "clear_and_test_table", "next_bit_table", "argument_unchanged",
             "maximum_and_negative", "illegal_patterns",
             "argument_types" });
}

mixed *test_set_bit_table() {
  // Bit n sits in character n / 6 with the value 1 << (n % 6), and blanks pad the string up to it:
  // bit 7 is bit 1 of character 1, so 32 + 2 gives the quote after one blank. Bit 1200 needs
  // character 200, hence the length 201.
  return ({ ({ set_bit("", 7), set_bit("", 0), set_bit(" ", 5), set_bit("!", 1),
               set_bit("!", 0), strlen(set_bit("", 1200)), set_bit("", 13) }),
            ({ " \"", "!", "@", "#", "!", 201, "  \"" }) });
}

mixed *test_clear_and_test_table() {
  string s = set_bit(set_bit("", 3), 10);

  // A bit past the end reads 0, and clearing one there leaves the string as it is. The empty
  // string answers 0 even for bit -1, which is an error on "a" in test_maximum_and_negative().
  return ({ ({ test_bit(s, 3), test_bit(s, 10), test_bit(s, 4), test_bit(s, 100),
               clear_bit(s, 3), test_bit(clear_bit(s, 10), 10), clear_bit("!", 100),
               clear_bit("!", 1), test_bit("", -1) }),
            ({ 1, 1, 0, 0, set_bit("", 10), 0, "!", "!", 0 }) });
}

mixed *test_next_bit_table() {
  string s = set_bit(set_bit("", 3), 20);

  // The search starts after the given bit, so from 3 it finds 20, yet a start of 0 still takes in
  // bit 0. The answer is -1 when no set bit is left.
  return ({ ({ next_bit(" !", 0), next_bit(" !", 6), next_bit(s, 0), next_bit(s, -5),
               next_bit(s, 3), next_bit(s, 2), next_bit(s, 20), next_bit("", 0),
               next_bit("!", 0), next_bit("      ", 0) }),
            ({ 6, -1, 3, 3, 20, 3, -1, -1, 0, -1 }) });
}

// The argument is a shared string: the result is a new one.
mixed *test_argument_unchanged() {
  string s = "  ", t = set_bit(s, 0), u = clear_bit(t, 0);

  return ({ ({ s, t, u }), ({ "  ", "! ", "  " }) });
}

mixed *test_maximum_and_negative() {
  // The limit itself is allowed: 1201 is the first bit refused.
  return ({ ({ catch(set_bit("", 1201)), catch(clear_bit("", 1201)), catch(set_bit("", -1)),
               catch(clear_bit("", -1)), catch(test_bit("a", -1)) }),
            ({ "*set_bit() bit requested: 1201 > maximum bits: 1200\n",
               "*clear_bit() bit requested : 1201 > maximum bits: 1200\n",
               "*Bad argument 2 (negative) to set_bit().\n",
               "*Bad argument 2 (negative) to clear_bit().\n",
               "*Bad argument 2 (negative) to test_bit().\n" }) });
}

mixed *test_illegal_patterns() {
  // The character 0x7f is 95 above the blank, more than the 63 that six bits can hold.
  return ({ ({ catch(set_bit("\x7f", 0)), catch(clear_bit(" \x7f", 7)) }),
            ({ "*Illegal bit pattern in set_bit character 0\n",
               "*Illegal bit pattern in clear_bit character 1\n" }) });
}

// Arguments of the wrong type, as the run-time check reports them.
mixed *test_argument_types() {
  mixed five = 5, word = "x";

  return ({ ({ catch(set_bit(five, 1)), catch(test_bit("", word)), catch(next_bit(five, 0)) }),
            ({ "*Bad argument 1 to set_bit()\nExpected: string Got: 5.\n",
               "*Bad argument 2 to test_bit()\nExpected: int Got: \"x\".\n",
               "*Bad argument 1 to next_bit()\nExpected: string Got: 5.\n" }) });
}
