// Compiler type codes: printed names and the three compatibility checks.
#include <gtest/gtest.h>

#include "bytecode/types.h"

namespace {

// Pins the text that get_type_name and get_two_types produce, and the answers of compatible_types,
// compatible_types2 and is_type. A type code is an int that combines a base type or class index
// with array, class and declaration flags, and the tables build their codes with bitwise or. Class
// names come through type_class_name, a global hook that one test installs and then resets to
// null.
struct name_case {
  int type;
  // The trailing space belongs to the name, so names can be put together without adding
  // separators.
  const char *text;
};

TEST(GrammarTypes, TypeNames) {
  // TYPE_NOVALUE and TYPE_VOID are different codes with the same text. The row with many modifiers
  // shows that they print in a fixed order, whatever order the flags were or-ed in.
  const name_case cases[] = {
      {TYPE_UNKNOWN, "unknown "},
      {TYPE_MIXED, "mixed "},
      {TYPE_NOVALUE, "void "},
      {TYPE_VOID, "void "},
      {TYPE_INT, "int "},
      {TYPE_STRING, "string "},
      {TYPE_OBJECT, "object "},
      {TYPE_MAPPING, "mapping "},
      {TYPE_FUNCTION, "function "},
      {TYPE_FLOAT, "float "},
      {TYPE_BUFFER, "buffer "},
      {TYPE_INT | TYPE_MOD_ARRAY, "int * "},
      {TYPE_MIXED_ARRAY, "mixed * "},
      {TYPE_STRING | DECL_STATIC, "static string "},
      {TYPE_INT | DECL_VARARGS | DECL_STATIC | DECL_PUBLIC | DECL_NOMASK | DECL_PRIVATE |
           DECL_PROTECTED,
       "static nomask private protected public varargs int "},
      {TYPE_OBJECT | TYPE_MOD_ARRAY | DECL_PRIVATE, "private object * "},
  };
  for (const auto &c : cases) EXPECT_EQ(get_type_name(c.type), c.text) << c.type;
}

TEST(GrammarTypes, ClassNamesComeFromTheCompiler) {
  // Needs type_class_name to be null here: with no hook to ask, the index 2 prints as a question
  // mark.
  EXPECT_EQ(get_type_name(TYPE_MOD_CLASS | 2), "class ? ");
  type_class_name = [](int index) -> const char * { return index == 2 ? "point" : nullptr; };
  EXPECT_EQ(get_type_name(TYPE_MOD_CLASS | 2), "class point ");
  EXPECT_EQ(get_type_name(TYPE_MOD_CLASS | TYPE_MOD_ARRAY | 2), "class point * ");
  // The hook outlives the test. Left set, it would make the first expectation above fail when the
  // tests are repeated in one process.
  type_class_name = nullptr;
}

TEST(GrammarTypes, TwoTypes) {
  EXPECT_EQ(get_two_types(TYPE_INT, TYPE_STRING), "( int vs string )");
  EXPECT_EQ(get_two_types(TYPE_MIXED_ARRAY, TYPE_FLOAT), "( mixed * vs float )");
}

// The value is passed first and the required type second, and the order matters. A TYPE_VOID value
// for a required TYPE_NOVALUE fails compatible_types, while the reverse passes, so each direction
// needs its own row.
struct compat_case {
  int value;
  int required;
  bool compatible;   // compatible_types
  bool compatible2;  // compatible_types2
  bool strict;       // is_type
};

constexpr int ARR = TYPE_MOD_ARRAY;
// The class index is or-ed in: CLS | 1 is class 1, and CLS | 1 | ARR is an array of it.
constexpr int CLS = TYPE_MOD_CLASS;

TEST(GrammarTypes, CompatibilityTables) {
  // A true in the strict column does not imply the other two: unknown against unknown passes
  // is_type alone. The int and float exchange stops at scalars, so an int array does not match a
  // float array.
  const compat_case cases[] = {
      // mixed on either side accepts everything
      {TYPE_MIXED, TYPE_INT, true, true, true},
      {TYPE_STRING, TYPE_MIXED, true, true, true},
      {TYPE_UNKNOWN, TYPE_MIXED, true, true, true},
      {TYPE_MIXED, TYPE_INT | ARR, true, true, true},
      {TYPE_MIXED, CLS | 1, true, true, true},
      // unknown accepts nothing but mixed
      {TYPE_UNKNOWN, TYPE_INT, false, false, false},
      {TYPE_INT, TYPE_UNKNOWN, false, false, false},
      {TYPE_UNKNOWN, TYPE_UNKNOWN, false, false, true},
      // int and float stand for each other, but not strictly
      {TYPE_INT, TYPE_FLOAT, true, true, false},
      {TYPE_FLOAT, TYPE_INT, true, true, false},
      {TYPE_INT, TYPE_INT, true, true, true},
      // the void of an efun result and a declared void
      {TYPE_NOVALUE, TYPE_INT, true, true, false},
      {TYPE_VOID, TYPE_INT, true, true, false},
      {TYPE_VOID, TYPE_NOVALUE, false, true, true},
      {TYPE_NOVALUE, TYPE_VOID, true, true, true},
      {TYPE_INT, TYPE_VOID, false, true, false},
      {TYPE_STRING, TYPE_VOID, false, false, false},
      // plain mismatches
      {TYPE_INT, TYPE_STRING, false, false, false},
      {TYPE_STRING, TYPE_INT, false, false, false},
      {TYPE_OBJECT, TYPE_MAPPING, false, false, false},
      {TYPE_FUNCTION, TYPE_FUNCTION, true, true, true},
      {TYPE_BUFFER, TYPE_STRING, false, false, false},
      // arrays
      {TYPE_INT | ARR, TYPE_INT | ARR, true, true, true},
      {TYPE_INT | ARR, TYPE_FLOAT | ARR, false, false, false},
      {TYPE_INT | ARR, TYPE_MIXED_ARRAY, true, true, true},
      {TYPE_MIXED_ARRAY, TYPE_STRING | ARR, true, true, true},
      {TYPE_MIXED_ARRAY, TYPE_INT, false, false, false},
      {TYPE_INT, TYPE_INT | ARR, false, false, false},
      {TYPE_INT | ARR, TYPE_INT, false, false, false},
      // classes match only themselves
      {CLS | 1, CLS | 1, true, true, true},
      {CLS | 1, CLS | 2, false, false, false},
      {CLS | 1, TYPE_OBJECT, false, false, false},
      {TYPE_OBJECT, CLS | 1, false, false, false},
      {CLS | 1 | ARR, TYPE_MIXED_ARRAY, true, true, true},
      // modifiers never matter
      {TYPE_INT | DECL_STATIC, TYPE_INT | DECL_PRIVATE, true, true, true},
      {TYPE_STRING | DECL_VARARGS, TYPE_MIXED | DECL_NOMASK, true, true, true},
      {TYPE_STRING | DECL_HIDDEN, TYPE_INT, false, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(compatible_types(c.value, c.required), c.compatible)
        << get_two_types(c.value, c.required);
    EXPECT_EQ(compatible_types2(c.value, c.required), c.compatible2)
        << get_two_types(c.value, c.required);
    EXPECT_EQ(is_type(c.value, c.required), c.strict) << get_two_types(c.value, c.required);
  }
}

// Symmetry is a property of compatible_types2 only. In the table above, compatible_types accepts
// void for int but rejects int for void.
TEST(GrammarTypes, SecondCheckIsSymmetric) {
  // Relies on the base codes running from 0 to NUM_BASE_TYPES - 1. Array, class and modifier flags
  // are not covered here.
  for (int a = 0; a < NUM_BASE_TYPES; a++)
    for (int b = 0; b < NUM_BASE_TYPES; b++)
      EXPECT_EQ(compatible_types2(a, b), compatible_types2(b, a)) << a << " " << b;
}

}  // namespace
