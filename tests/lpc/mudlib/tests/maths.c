// The maths efuns on single-precision floats with their domain errors, and
// the conversions to_int and to_float.
inherit "/std/test";

void create() {
  area = "maths";
  cases = ({ "functions_table", "domain_errors", "to_int_table", "to_float_table",
             "argument_types" });
}

// Results compared in thousandths, as single precision rounds them.
int milli(float f) { return to_int(f * 1000.0 + (f < 0.0 ? -0.5 : 0.5)); }

// Results that are exact in floats are compared as they are, the rest through milli(): asin(1.0)
// is about 1.5708, so 1570.8 + 0.5 is cut to 1571.
mixed *test_functions_table() {
  return ({ ({ sqrt(4.0), pow(2.0, 10.0), floor(2.7), ceil(2.1), floor(-2.5), ceil(-2.5),
               exp(0.0), log(1.0), sin(0.0), cos(0.0), tan(0.0), atan(0.0),
               milli(asin(1.0)), milli(acos(-1.0)), milli(atan(1.0)), milli(log(10.0)),
               milli(exp(1.0)), milli(sin(1.0)), milli(cos(1.0)), milli(tan(1.0)),
               sqrt(0.0), asin(-1.0) == -asin(1.0) }),
            ({ 2.0, 1024.0, 2.0, 3.0, -3.0, -2.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1571, 3142, 785,
               2303, 2718, 841, 540, 1557, 0.0, 1 }) });
}

// The edges differ: log() refuses 0.0 itself, while sqrt(0.0) is legal and gives 0.0 in the table
// above.
mixed *test_domain_errors() {
  return ({ ({ catch(asin(-1.5)), catch(asin(1.5)), catch(acos(-1.5)), catch(acos(1.5)),
               catch(sqrt(-1.0)), catch(log(0.0)), catch(log(-1.0)) }),
            ({ "*math: asin(x) with (x < -1.0)\n", "*math: asin(x) with (x > 1.0)\n",
               "*math: acos(x) with (x < -1.0)\n", "*math: acos(x) with (x > 1.0)\n",
               "*math: sqrt(x) with (x < 0.0)\n", "*math: log(x) with (x <= 0.0)\n",
               "*math: log(x) with (x <= 0.0)\n" }) });
}

mixed *test_to_int_table() {
  buffer b = allocate_buffer(5), shortb = allocate_buffer(3);

  b[0] = 1; b[1] = 2; b[2] = 3; b[3] = 4; b[4] = 5;
  shortb[0] = 1;
  // Strings are read up to the first character that does not fit, and floats are cut toward zero,
  // so -2.7 gives -2. A buffer gives its first four bytes, highest first, or 0 when it has fewer;
  // the fifth byte is ignored. Values out of range stop at the nearest int limit, and the lowest
  // int is written as a subtraction because 2147483648 is above the largest one.
  return ({ ({ to_int("12abc"), to_int(-2.7), to_int(2.7), to_int(" -42"), to_int("abc"),
               to_int(7), to_int("+5"), to_int(b), to_int(shortb), to_int("99999999999"),
               to_int(30000.0 * 1000000.0), to_int(-30000.0 * 1000000.0), to_int("") }),
            ({ 12, -2, 2, -42, 0, 7, 5, 0x01020304, 0, 2147483647, 2147483647,
               -2147483647 - 1, 0 }) });
}

mixed *test_to_float_table() {
  // 1e39 is above the largest single-precision float (about 3.4e38), so it ends up equal to 1e400,
  // while -1e38 still fits and stays above -1e39.
  return ({ ({ to_float(3), to_float("2.5x"), to_float("x"), to_float(1.5),  to_float(" -1e3"),
               to_float(-7), to_float("1e39") == to_float("1e400"), to_float("-1e39") < to_float("-1e38") }),
            ({ 3.0, 2.5, 0.0, 1.5, -1000.0, -7.0, 1, 1 }) });
}

// Arguments of the wrong type, as the run-time check reports them.
mixed *test_argument_types() {
  // Held in mixed variables so that the compiler cannot tell their types and the calls get as far
  // as the run-time check.
  mixed five = 5, list = ({ });

  return ({ ({ catch(sqrt(five)), catch(pow(2.0, five)), catch(to_int(list)),
               catch(to_float(list)) }),
            ({ "*Bad argument 1 to sqrt()\nExpected: float Got: 5.\n",
               "*Bad argument 2 to pow()\nExpected: float Got: 5.\n",
               "*Bad argument 1 to to_int()\nExpected: int or string or float or buffer Got: ({ }).\n",
               "*Bad argument 1 to to_float()\nExpected: int or string or float Got: ({ }).\n" }) });
}
