// Operators through the evaluator: every type combination each accepts and
// the messages for those it rejects, with 32-bit wrap-around.
#include <climits>

#include "interp_harness.h"

using namespace interp_test;

namespace {

// An operand description: what to push.
struct val {
  // The kind decides which of the other fields push_val() reads; the rest keep their defaults and
  // are ignored.
  enum kind { INT, FLOAT, STR, ARR, MAP, BUF, UNDEF, CLS } k;
  int32_t n = 0;
  float f = 0;
  const char *s = "";
  // Elements of an array, keys of a mapping, bytes of a buffer or members of a class, depending on
  // k. Its size is also the size of the record that gets allocated.
  std::vector<int> items{};
};
// These short builders keep the tables below readable. They fill val by position, so their
// initializers depend on the order of its fields, and a field inserted in the middle would shift
// the values after it.
val I(int32_t n) { return {val::INT, n}; }
val F(float f) { return {val::FLOAT, 0, f}; }
val S(const char *s) { return {val::STR, 0, 0, s}; }
val A(std::vector<int> items) { return {val::ARR, 0, 0, "", items}; }
// A mapping of key i -> value i * 10 for every listed i.
val M(std::vector<int> keys) { return {val::MAP, 0, 0, "", keys}; }
val B(std::vector<int> bytes) { return {val::BUF, 0, 0, "", bytes}; }
// An undefined value is an integer 0 with a mark on it. show() prints the mark as "undef", so a
// result of "0" for an undefined operand means the operator dropped it.
val U() { return {val::UNDEF}; }
val C(std::vector<int> members) { return {val::CLS, 0, 0, "", members}; }

// Leaves exactly one new value on the evaluator's stack. Records are allocated here and handed
// over with the reference they were created with, so the caller has nothing to free.
void push_val(const val &v) {
  switch (v.k) {
    case val::INT:
      push_number(v.n);
      break;
    case val::FLOAT:
      push_real(v.f);
      break;
    case val::STR:
      push_str(v.s);
      break;
    case val::ARR: {
      array *a = allocate_array(static_cast<int>(v.items.size()));
      // Only the number is written because the elements of a new array are already integers of
      // value 0.
      for (size_t i = 0; i < v.items.size(); ++i) a->item[i].u.number = v.items[i];
      check_stack(1);
      // push_array() adds a reference of its own, while push_refed_array() hands over the one from
      // the allocation. They are not interchangeable: a filled array pushed with the first would
      // keep one reference too many and never be freed.
      if (v.items.empty())
        push_array(a);
      else
        push_refed_array(a);
      break;
    }
    case val::MAP: {
      mapping *m = allocate_mapping(static_cast<int>(v.items.size()));
      for (int k : v.items) {
        // The key is a plain integer built on the spot. find_for_insert() returns the slot for its
        // value, so a key listed twice ends up in the same slot.
        svalue key = {SV_INT, 0, {k}};
        svalue *place = find_for_insert(m, &key, 1);
        *place = const0;
        // The slot was set to a whole integer value first, so that its type is right before the
        // number goes in; M({2}) becomes ([2:20]).
        place->u.number = k * 10;
      }
      check_stack(1);
      push_refed_mapping(m);
      break;
    }
    case val::BUF: {
      buffer *b = allocate_buffer(static_cast<int>(v.items.size()));
      for (size_t i = 0; i < v.items.size(); ++i)
        b->item[i] = static_cast<unsigned char>(v.items[i]);
      check_stack(1);
      push_refed_buffer(b);
      break;
    }
    case val::UNDEF:
      push_undefined();
      break;
    case val::CLS: {
      // The class record has no definition behind it, only a size; members are told apart by their
      // position.
      class_value *c = allocate_class_by_size(static_cast<int>(v.items.size()));
      for (size_t i = 0; i < v.items.size(); ++i) c->item[i].u.number = v.items[i];
      check_stack(1);
      push_refed_class(c);
      break;
    }
  }
}

// Expected results ending in "..." match as a prefix.
void expect_result(const std::string &got, const std::string &want, const std::string &what) {
  // Used where a message goes on to describe the offending value. "*Bad argument 1 to %\nExpected:
  // int Got: ..." is compared up to and including "Got: ". A result shorter than the prefix simply
  // compares unequal, and a want of just "..." is taken literally.
  if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
    EXPECT_EQ(got.substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << what;
  else
    EXPECT_EQ(got, want) << what;
}

// These tests assemble the byte code themselves, so an operator meets operand types that the
// compiler might refuse. A program is built for one operator, and the operands reach it as call
// arguments.
class InterpOperators : public InterpTest {
 protected:
  // Runs `a <instr> b` as byte code (locals 0 and 1, the operator, return).
  std::string binary(int instr, const val &a, const val &b) {
    // The operands are passed as arguments and reloaded from locals 0 and 1, so the operator finds
    // a below b on the stack. Rows for the index operators rely on this order, with the container
    // as b.
    prog_builder pb;
    pb.function("f", 2, 0);
    pb.c.local(0).local(1).op(instr).ret();
    auto bp = pb.build();
    // The object keeps a plain pointer to the program record. Being declared after bp it is
    // destroyed before it, and call() has turned the result into text by then.
    test_object o(&bp->prog, "ops");
    push_val(a);
    push_val(b);
    return call(&o.ob, "f", 2);
  }
  std::string unary(int instr, const val &a) {
    prog_builder pb;
    pb.function("f", 1, 0);
    pb.c.local(0).op(instr).ret();
    auto bp = pb.build();
    test_object o(&bp->prog, "ops");
    push_val(a);
    return call(&o.ob, "f", 1);
  }
};

// One row of an operator table: a is pushed before b, and want is either the printed result or the
// complete error text, optionally shortened with "...".
struct binary_case {
  int instr;
  val a, b;
  const char *want;
};

// Integers wrap at 32 bits: 65536 * 65536 is 2^32, whose low 32 bits are 0, and INT_MIN / -1 gives
// INT_MIN again instead of trapping. Mixing int and float gives a float. The messages differ in
// small ways, such as the final full stop or the two spaces before "Had int and class", and are
// compared exactly.
TEST_F(InterpOperators, Arithmetic) {
  const binary_case cases[] = {
      {F_ADD, I(2), I(3), "5"},
      {F_ADD, I(INT_MAX), I(1), "-2147483648"},
      {F_ADD, I(1), F(1.5f), "2.5f"},
      {F_ADD, F(1.5f), I(1), "2.5f"},
      {F_ADD, F(0.25f), F(0.5f), "0.75f"},
      {F_ADD, S("a"), I(1), "\"a1\""},
      {F_ADD, I(1), S("a"), "\"1a\""},
      {F_ADD, S("x"), F(1.5f), "\"x1.500000\""},
      {F_ADD, F(1.5f), S("x"), "\"1.500000x\""},
      {F_ADD, S("ab"), S("cd"), "\"abcd\""},
      {F_ADD, M({1}), M({2}), "([1:10,2:20])"},
      {F_ADD, B({1, 2}), B({3}), "<1 2 3>"},
      {F_ADD, U(), I(0), "0"},
      {F_ADD, I(1), A({1}), "*Bad type argument to +. Had int and array\n"},
      {F_ADD, A({1}), I(1), "*Bad type argument to +. Had array and int\n"},
      {F_ADD, M({}), S("x"), "*Bad type argument to +. Had mapping and string\n"},
      {F_ADD, I(1), B({1}), "*Bad type argument to +. Had int and buffer.\n"},
      {F_ADD, B({1}), I(1), "*Bad type argument to +. Had buffer and int\n"},
      {F_ADD, I(1), C({1}), "*Bad type argument to +.  Had int and class.\n"},

      {F_SUBTRACT, I(5), I(7), "-2"},
      {F_SUBTRACT, I(INT_MIN), I(1), "2147483647"},
      {F_SUBTRACT, F(2.5f), I(1), "1.5f"},
      {F_SUBTRACT, I(3), F(0.5f), "2.5f"},
      {F_SUBTRACT, S("a"), I(1), "*Bad left type to -.\n"},
      {F_SUBTRACT, I(1), S("a"), "*Bad right type to -.\n"},
      {F_SUBTRACT, A({1}), I(1), "*Arguments to - do not have compatible types.\n"},

      {F_MULTIPLY, I(6), I(7), "42"},
      {F_MULTIPLY, I(65536), I(65536), "0"},
      {F_MULTIPLY, I(-3), F(0.5f), "-1.5f"},
      {F_MULTIPLY, F(2.0f), F(4.0f), "8f"},
      {F_MULTIPLY, S("a"), I(1),
       "*Bad argument 1 to *\nExpected: int or mapping or float Got: ..."},
      {F_MULTIPLY, I(1), A({}), "*Bad argument 2 to *\nExpected: int or mapping or float Got: ..."},
      {F_MULTIPLY, I(1), M({}), "*Args to * are not compatible.\n"},

      {F_DIVIDE, I(5), I(2), "2"},
      {F_DIVIDE, I(-5), I(2), "-2"},
      {F_DIVIDE, I(5), F(2.0f), "2.5f"},
      {F_DIVIDE, F(5.0f), I(2), "2.5f"},
      {F_DIVIDE, F(1.0f), F(4.0f), "0.25f"},
      {F_DIVIDE, I(INT_MIN), I(-1), "-2147483648"},
      {F_DIVIDE, I(1), I(0), "*Division by zero\n"},
      {F_DIVIDE, F(1.0f), I(0), "*Division by zero\n"},
      {F_DIVIDE, F(1.0f), F(0.0f), "*Division by zero\n"},
      {F_DIVIDE, I(1), F(0.0f), "*Division by 0.0\n"},
      {F_DIVIDE, S("x"), I(1), "*Bad argument 1 to /\nExpected: int or float Got: ..."},
      {F_DIVIDE, I(1), S("x"), "*Bad argument 2 to /\nExpected: int or float Got: ..."},

      {F_MOD, I(-5), I(2), "-1"},
      {F_MOD, I(5), I(-3), "2"},
      {F_MOD, I(INT_MIN), I(-1), "0"},
      {F_MOD, I(1), I(0), "*Modulus by zero.\n"},
      {F_MOD, F(1.0f), I(2), "*Bad argument 1 to %\nExpected: int Got: ..."},
      {F_MOD, I(1), F(2.0f), "*Bad argument 2 to %\nExpected: int Got: ..."},
  };
  for (const auto &c : cases)
    expect_result(binary(c.instr, c.a, c.b), c.want, std::string("instr ") + get_f_name(c.instr));
}

// Shift counts are reduced modulo 32, so a count of -1 acts as 31: 3 << 31 keeps only the lowest
// bit, which lands on the sign. Right shifts keep the sign: -1 >> 40 shifts by 8 and stays -1,
// while 256 >> 36 shifts by 4 and gives 16.
TEST_F(InterpOperators, BitwiseAndShifts) {
  const binary_case cases[] = {
      {F_AND, I(12), I(10), "8"},
      {F_AND, S("a"), I(1), "*Bad argument 1 to &\nExpected: int Got: ..."},
      {F_AND, I(1), A({}), "*Bad argument 2 to &\nExpected: int Got: ..."},
      {F_OR, I(12), I(10), "14"},
      {F_XOR, I(12), I(10), "6"},
      {F_OR, F(1.0f), I(1), "*Bad argument 1 to |\nExpected: int Got: ..."},
      {F_XOR, I(1), S("x"), "*Bad argument 2 to ^\nExpected: int Got: ..."},
      {F_LSH, I(1), I(33), "2"},
      {F_LSH, I(1), I(31), "-2147483648"},
      {F_LSH, I(3), I(-1), "-2147483648"},
      {F_RSH, I(-8), I(1), "-4"},
      {F_RSH, I(-1), I(40), "-1"},
      {F_RSH, I(256), I(36), "16"},
      {F_LSH, S("x"), I(1), "*Bad argument 1 to <<\nExpected: int Got: ..."},
      {F_RSH, I(1), F(1.0f), "*Bad argument 2 to >>\nExpected: int Got: ..."},
  };
  for (const auto &c : cases)
    expect_result(binary(c.instr, c.a, c.b), c.want, std::string("instr ") + get_f_name(c.instr));
}

// Logical not gives 1 for the integer 0, undefined or not. The float 0.0, the empty string and the
// empty array count as true, so they give 0. Negating INT_MIN wraps back to INT_MIN.
TEST_F(InterpOperators, UnaryOperators) {
  struct unary_case {
    int instr;
    val a;
    const char *want;
  } cases[] = {
      {F_NEGATE, I(5), "-5"},       {F_NEGATE, I(INT_MIN), "-2147483648"},
      {F_NEGATE, F(1.5f), "-1.5f"}, {F_NEGATE, S("x"), "*Bad argument to unary minus\n"},
      {F_COMPL, I(0), "-1"},        {F_COMPL, F(1.0f), "*Bad argument to ~\n"},
      {F_NOT, I(0), "1"},           {F_NOT, U(), "1"},
      {F_NOT, I(7), "0"},           {F_NOT, F(0.0f), "0"},
      {F_NOT, S(""), "0"},          {F_NOT, A({}), "0"},
  };
  for (const auto &c : cases) expect_result(unary(c.instr, c.a), c.want, get_f_name(c.instr));
}

// Numbers compare by value across int and float, and strings by content with bytes taken as
// unsigned, so "\xff" (255) is not below "a" (97). Arrays and mappings compare by identity: two
// arrays ({1}) differ, yet two empty arrays are equal because they are the same record, which
// empty mappings are not. In an ordering, the left operand's type decides what the right one may
// be.
TEST_F(InterpOperators, Comparisons) {
  const binary_case cases[] = {
      {F_EQ, I(1), I(1), "1"},
      {F_EQ, I(1), F(1.0f), "1"},
      {F_EQ, F(2.0f), I(2), "1"},
      {F_EQ, S("ab"), S("ab"), "1"},
      {F_EQ, S("ab"), S("abc"), "0"},
      {F_EQ, A({1}), A({1}), "0"},
      {F_EQ, I(0), S(""), "0"},
      {F_EQ, U(), I(0), "1"},
      {F_NE, I(1), I(2), "1"},
      {F_NE, S("a"), S("a"), "0"},
      {F_NE, A({}), A({}), "0"},
      {F_NE, M({}), M({}), "1"},
      {F_LT, I(1), I(2), "1"},
      {F_LT, I(2), F(2.5f), "1"},
      {F_LT, F(2.5f), I(2), "0"},
      {F_LT, S("abc"), S("abd"), "1"},
      {F_LT, S("\xff"), S("a"), "0"},
      {F_LE, I(2), I(2), "1"},
      {F_LE, S("b"), S("a"), "0"},
      {F_GT, I(3), I(2), "1"},
      {F_GT, F(-1.0f), F(-2.0f), "1"},
      {F_GE, I(2), I(3), "0"},
      {F_GE, S("b"), S("b"), "1"},
      {F_LT, I(1), S("a"), "*Bad argument 2 to <\nExpected: int or float Got: ..."},
      {F_GT, S("a"), I(1), "*Bad argument 2 to >\nExpected: string Got: ..."},
      {F_LE, A({}), I(1), "*Bad argument 1 to <=\nExpected: int or string or float Got: ..."},
      {F_GE, M({}), M({}), "*Bad argument 1 to >=\nExpected: int or string or float Got: ..."},
  };
  for (const auto &c : cases)
    expect_result(binary(c.instr, c.a, c.b), c.want, std::string("instr ") + get_f_name(c.instr));
}

// Subtraction removes every element equal to one on the right, so both 1s disappear. The
// intersection takes its repeats from the right operand and comes out sorted: ({1,2,3}) &
// ({3,1,5,1}) gives ({1,1,3}).
TEST_F(InterpOperators, ArrayOperators) {
  const binary_case cases[] = {
      {F_ADD, A({1, 2}), A({3}), "({1,2,3})"},
      {F_SUBTRACT, A({1, 2, 1, 3}), A({1}), "({2,3})"},
      {F_AND, A({1, 2, 3}), A({3, 1, 5, 1}), "({1,1,3})"},
      {F_AND, A({}), A({1}), "({})"},
  };
  for (const auto &c : cases)
    expect_result(binary(c.instr, c.a, c.b), c.want, std::string("instr ") + get_f_name(c.instr));
  // In the instruction names N marks a bound counted from the start and R one counted from the
  // end. On four elements, RN with 2, 3 runs from index 4 - 2 = 2 to 3 and gives ({3,4}); NR with
  // 0, 3 runs from 0 to 1. Bounds outside the array are cut to it, and a start beyond the end
  // gives an empty array.
  struct range_case {
    int instr;
    int from, to;
    const char *want;
  } ranges[] = {
      {F_NN_RANGE, 1, 2, "({2,3})"},    {F_NN_RANGE, -3, 0, "({1})"},
      {F_NN_RANGE, 2, 1, "({})"},       {F_RN_RANGE, 2, 3, "({3,4})"},
      {F_RR_RANGE, 3, 1, "({2,3,4})"},  {F_NR_RANGE, 0, 3, "({1,2})"},
      {F_NN_RANGE, 1, 99, "({2,3,4})"},
  };
  for (const auto &r : ranges) {
    prog_builder pb;
    pb.function("f", 3, 0);
    pb.c.local(0).local(1).local(2).op(r.instr).ret();
    auto bp = pb.build();
    test_object o(&bp->prog, "ops");
    // The array is pushed last because the range operators expect it on top, above the two bounds.
    push_number(r.from);
    push_number(r.to);
    push_val(A({1, 2, 3, 4}));
    EXPECT_EQ(call(&o.ob, "f", 3), r.want) << get_f_name(r.instr) << " " << r.from << " " << r.to;
  }
}

TEST_F(InterpOperators, ArrayRangeAssignmentInPlaceOrNew) {
  // b = a; a[0..1] = v; return ({ a, b })
  prog_builder pb;
  // Two arguments and one true local: local 2 plays b, a second holder of the array in local 0.
  pb.function("f", 2, 1);
  pb.c.local(0).op(F_VOID_ASSIGN_LOCAL).u8(2);
  // An assignment through a range takes the new value first, then the bounds, then the lvalue of
  // the container; F_NN_RANGE_LVALUE turns the last three into the target that F_VOID_ASSIGN
  // writes to.
  pb.c.local(1).number(0).number(1).local_lvalue(0).op(F_NN_RANGE_LVALUE).op(F_VOID_ASSIGN);
  pb.c.local(0).local(2).op(F_AGGREGATE).u16(2).ret();
  // a[i] = v through an element lvalue, seen by every holder
  pb.function("g", 2, 1);
  pb.c.local(0).op(F_VOID_ASSIGN_LOCAL).u8(2);
  pb.c.local(1).number(1).local_lvalue(0).op(F_INDEX_LVALUE).op(F_VOID_ASSIGN);
  pb.c.local(2).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");
  // Two elements replace two, so the array is changed in place and b sees it as well.
  push_val(A({1, 2, 3}));
  push_val(A({8, 9}));
  EXPECT_EQ(call(&o.ob, "f", 2), "({({8,9,3}),({8,9,3})})");
  // One element replaces two. The length changes, so a receives a new array while b keeps the old
  // one.
  push_val(A({1, 2, 3}));
  push_val(A({7}));
  EXPECT_EQ(call(&o.ob, "f", 2), "({({7,3}),({1,2,3})})");
  push_val(A({1, 2, 3}));
  push_number(5);
  EXPECT_EQ(call(&o.ob, "f", 2), "*Illegal rhs to array range lvalue\n");
  // Assigning one element never changes the length, so g returns b, local 2, to show that the
  // write reached the shared array.
  push_val(A({1, 2, 3}));
  push_number(5);
  EXPECT_EQ(call(&o.ob, "g", 2), "({1,5,3})");
}

TEST_F(InterpOperators, IdenticalRecordsCompareEqual) {
  // One array (or class) on both sides is the same record.
  prog_builder pb;
  pb.function("f", 1, 0);
  pb.c.local(0).local(0).op(F_EQ).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");
  // Loading local 0 twice puts the same record on both sides, so the answer is 1 even for the
  // kinds that compare by identity. Two separately built arrays ({1}) give 0 in Comparisons.
  for (const val &v : {A({1}), M({1}), B({1}), C({1}), S("x")}) {
    push_val(v);
    EXPECT_EQ(call(&o.ob, "f", 1), "1");
  }
}

// A string may be indexed one past its last character, where "abc" gives the terminating 0, but no
// further; an array or buffer stops at its last element. Counting from the end starts at 1, so
// F_RINDEX with 0 is already out of bounds. A mapping returns undefined for an absent key and
// cannot be indexed from the end.
TEST_F(InterpOperators, IndexingAndRanges) {
  const binary_case index_cases[] = {
      // container on top, index below
      {F_INDEX, I(0), S("abc"), "97"},
      {F_INDEX, I(3), S("abc"), "0"},
      {F_INDEX, I(4), S("abc"), "*String index out of bounds.\n"},
      {F_INDEX, I(-1), S("abc"), "*String index out of bounds.\n"},
      {F_INDEX, S("x"), S("abc"), "*String indexes must be integers.\n"},
      {F_RINDEX, I(1), S("abc"), "99"},
      {F_RINDEX, S("x"), S("abc"), "*Indexing a string with an illegal type.\n"},
      {F_INDEX, I(1), A({5, 6}), "6"},
      {F_INDEX, I(2), A({5, 6}), "*Array index out of bounds.\n"},
      {F_INDEX, I(-1), A({5, 6}), "*Array index must be positive or zero.\n"},
      {F_INDEX, F(1.0f), A({5}), "*Array indexes must be integers.\n"},
      {F_RINDEX, I(1), A({5, 6}), "6"},
      {F_RINDEX, I(0), A({5, 6}), "*Array index out of bounds.\n"},
      {F_RINDEX, I(3), A({5, 6}), "*Array index out of bounds.\n"},
      {F_RINDEX, S("x"), A({5}), "*Indexing an array with an illegal type\n"},
      {F_INDEX, I(2), M({2}), "20"},
      {F_INDEX, I(3), M({2}), "undef"},
      {F_RINDEX, I(1), M({1}), "*Cannot index value of type 'mapping'.\n"},
      {F_INDEX, I(1), B({7, 0, 9}), "0"},
      {F_INDEX, I(3), B({7}), "*Buffer index out of bounds.\n"},
      {F_INDEX, S("x"), B({7}), "*Buffer indexes must be integers.\n"},
      {F_RINDEX, I(1), B({7, 8}), "8"},
      {F_RINDEX, S("x"), B({7}), "*Indexing a buffer with an illegal type.\n"},
      {F_INDEX, I(0), I(0), "*Value being indexed is zero.\n"},
      {F_INDEX, I(0), F(1.0f), "*Cannot index value of type 'float'.\n"},
  };
  for (const auto &c : index_cases)
    expect_result(binary(c.instr, c.a, c.b), c.want, std::string("index ") + c.want);

  // Unlike the array ranges, the bounds here are full values, so rows can pass a string where a
  // number is needed. On "abcde", RR with 3, 1 runs from index 2 to 4 and gives "cde", and a start
  // of -5 is raised to 0.
  struct range_case {
    int instr;
    val from, to, v;
    const char *want;
  } ranges[] = {
      {F_NN_RANGE, I(1), I(2), S("abcde"), "\"bc\""},
      {F_NN_RANGE, I(3), I(1), S("abcde"), "\"\""},
      {F_NN_RANGE, I(-5), I(1), S("abcde"), "\"ab\""},
      {F_NN_RANGE, I(2), I(100), S("abcde"), "\"cde\""},
      {F_NN_RANGE, I(5), I(9), S("abcde"), "\"\""},
      {F_RN_RANGE, I(2), I(4), S("abcde"), "\"de\""},
      {F_RR_RANGE, I(3), I(1), S("abcde"), "\"cde\""},
      {F_NR_RANGE, I(0), I(2), S("abcde"), "\"abcd\""},
      {F_NN_RANGE, I(1), I(2), B({1, 2, 3, 4}), "<2 3>"},
      {F_NN_RANGE, I(3), I(1), B({1, 2}), "<>"},
      {F_NN_RANGE, S("x"), I(1), S("ab"), "*Start of range [ .. ] interval must be a number.\n"},
      {F_NN_RANGE, I(0), S("x"), S("ab"), "*End of range [ .. ] interval must be a number.\n"},
      {F_NN_RANGE, I(0), I(1), M({}), "*Bad argument to [ .. ] range operator.\n"},
  };
  for (const auto &r : ranges) {
    prog_builder pb;
    pb.function("f", 3, 0);
    pb.c.local(0).local(1).local(2).op(r.instr).ret();
    auto bp = pb.build();
    test_object o(&bp->prog, "ops");
    // The container again goes last, becoming local 2, so that it ends up on top of the bounds.
    push_val(r.from);
    push_val(r.to);
    push_val(r.v);
    expect_result(call(&o.ob, "f", 3), r.want, std::string("range ") + r.want);
  }

  // Ranges without an end operand run to the end of the value. F_RE_RANGE counts the start from
  // the end, so 2 on "abcde" begins at index 3 and gives "de". A start past the end gives an empty
  // value, not an error.
  struct open_case {
    int instr;
    val from, v;
    const char *want;
  } open[] = {
      {F_NE_RANGE, I(2), S("abcde"), "\"cde\""},
      {F_NE_RANGE, I(-3), S("abc"), "\"abc\""},
      {F_NE_RANGE, I(3), S("abc"), "\"\""},
      {F_RE_RANGE, I(2), S("abcde"), "\"de\""},
      {F_NE_RANGE, I(1), B({1, 2, 3}), "<2 3>"},
      {F_NE_RANGE, I(9), B({1, 2, 3}), "<>"},
      {F_NE_RANGE, S("x"), S("abc"), "*Start of range [ .. ] interval must be a number.\n"},
      {F_RE_RANGE, I(1), I(5), "*Bad argument to [ .. ] range operator.\n"},
  };
  for (const auto &r : open) {
    prog_builder pb;
    pb.function("f", 2, 0);
    pb.c.local(0).local(1).op(r.instr).ret();
    auto bp = pb.build();
    test_object o(&bp->prog, "ops");
    push_val(r.from);
    push_val(r.v);
    expect_result(call(&o.ob, "f", 2), r.want, std::string("open range ") + r.want);
  }
}

// The byte after F_MEMBER is a member number counted from 0: number 1 of the class (4, 5) is 5,
// and number 2 is past its end. An array of the same shape is refused, so the type is tested as
// well as the size.
TEST_F(InterpOperators, MemberAccess) {
  prog_builder pb;
  pb.function("f", 1, 0);
  pb.c.local(0).op(F_MEMBER).u8(1).ret();
  pb.function("g", 1, 0);
  pb.c.local(0).op(F_MEMBER).u8(2).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");
  push_val(C({4, 5}));
  EXPECT_EQ(call(&o.ob, "f", 1), "5");
  push_val(C({4, 5}));
  EXPECT_EQ(call(&o.ob, "g", 1), "*Class has no corresponding member.\n");
  push_val(A({4, 5}));
  EXPECT_EQ(call(&o.ob, "f", 1), "*Tried to take a member of something that isn't a class.\n");
}

// Compound assignment on local 0 (the target) with argument 1 (rhs); the
// function returns the expression's value and then the target.
class InterpAssign : public InterpOperators {
 protected:
  // The right-hand side is pushed before the target's lvalue. The operator leaves its value on the
  // stack, and only then is local 0 loaded, so the second element shows what was really stored.
  std::string compound(int instr, const val &target, const val &rhs, std::string *after) {
    prog_builder pb;
    pb.function("f", 2, 0);
    // ({ (t op= r), t })
    pb.c.local(1).local_lvalue(0).op(instr).local(0).op(F_AGGREGATE).u16(2).ret();
    auto bp = pb.build();
    test_object o(&bp->prog, "ops");
    push_val(target);
    push_val(rhs);
    std::string r = call(&o.ob, "f", 2);
    // The optional output receives the same text that is returned; null skips it.
    if (after) *after = r;
    return r;
  }
};

// An int target stays an int when the right side is a float, but the value of the expression can
// be a float of the truncated number: 5 -= 0.5 stores 4 and yields 4f. += yields the int itself.
// In the division messages the two final letters give the operand types, left then right, with n
// for int and r for float.
TEST_F(InterpAssign, CompoundAssignments) {
  const binary_case cases[] = {
      {F_ADD_EQ, I(1), I(2), "({3,3})"},
      {F_ADD_EQ, I(INT_MAX), I(1), "({-2147483648,-2147483648})"},
      {F_ADD_EQ, I(1), F(2.7f), "({3,3})"},
      {F_ADD_EQ, F(1.0f), I(2), "({3f,3f})"},
      {F_ADD_EQ, S("a"), S("b"), "({\"ab\",\"ab\"})"},
      {F_ADD_EQ, S("a"), I(7), "({\"a7\",\"a7\"})"},
      {F_ADD_EQ, S("a"), F(0.5f), "({\"a0.500000\",\"a0.500000\"})"},
      {F_ADD_EQ, M({1}), M({2}), "({([1:10,2:20]),([1:10,2:20])})"},
      {F_ADD_EQ, B({1}), B({2}), "({<1 2>,<1 2>})"},
      {F_ADD_EQ, I(1), S("x"),
       "*Left hand side of += is a number (or zero); right side is not a number.\n"},
      {F_ADD_EQ, F(1.0f), A({}),
       "*Left hand side of += is a number (or zero); right side is not a number.\n"},
      {F_ADD_EQ, S("a"), A({}), "*Bad argument 2 to +=\nExpected: int or string or float Got: ..."},
      {F_ADD_EQ, A({}), I(1), "*Bad argument 2 to +=\nExpected: array Got: ..."},
      {F_ADD_EQ, M({}), I(1), "*Bad argument 2 to +=\nExpected: mapping Got: ..."},
      {F_ADD_EQ, B({}), I(1), "*Bad argument 2 to +=\nExpected: buffer Got: ..."},
      {F_ADD_EQ, C({1}), I(1), "*Bad argument 1 to +=()\n"},

      {F_SUB_EQ, I(5), I(7), "({-2,-2})"},
      {F_SUB_EQ, I(5), F(0.5f), "({4f,4})"},
      {F_SUB_EQ, F(5.0f), I(1), "({4f,4f})"},
      {F_SUB_EQ, I(1), S("x"), "*Bad right type to -=\n"},
      {F_SUB_EQ, S("x"), I(1), "*Bad left type to -=\n"},
      {F_SUB_EQ, I(1), A({}), "*Arguments to -= do not match in type.\n"},

      {F_MULT_EQ, I(6), I(7), "({42,42})"},
      {F_MULT_EQ, I(3), F(1.5f), "({4f,4})"},
      {F_MULT_EQ, S("x"), I(1), "*Bad left type to *=\n"},
      {F_MULT_EQ, I(1), S("x"), "*Bad right type to *=\n"},

      {F_DIV_EQ, I(7), I(2), "({3,3})"},
      {F_DIV_EQ, I(INT_MIN), I(-1), "({-2147483648,-2147483648})"},
      {F_DIV_EQ, I(7), F(2.0f), "({3f,3})"},
      {F_DIV_EQ, F(7.0f), I(2), "({3.5f,3.5f})"},
      {F_DIV_EQ, I(1), I(0), "*Division by 0nn\n"},
      {F_DIV_EQ, F(1.0f), F(0.0f), "*Division by 0rr\n"},
      {F_DIV_EQ, F(1.0f), I(0), "*Division by 0rn\n"},
      {F_DIV_EQ, I(1), F(0.0f), "*Division by 0nr\n"},
      {F_DIV_EQ, S("x"), I(1), "*Bad left type to /=\n"},
      {F_DIV_EQ, I(1), S("x"), "*Bad right type to /=\n"},

      {F_MOD_EQ, I(7), I(3), "({1,1})"},
      {F_MOD_EQ, I(INT_MIN), I(-1), "({0,0})"},
      {F_MOD_EQ, I(1), I(0), "*Modulo by 0\n"},
      {F_MOD_EQ, F(1.0f), I(1), "*Bad left type to %=\n"},
      {F_MOD_EQ, I(1), F(1.0f), "*Bad right type to %=\n"},

      {F_AND_EQ, I(12), I(10), "({8,8})"},
      {F_OR_EQ, I(12), I(10), "({14,14})"},
      {F_XOR_EQ, I(12), I(10), "({6,6})"},
      {F_LSH_EQ, I(1), I(33), "({2,2})"},
      {F_RSH_EQ, I(-8), I(1), "({-4,-4})"},
      {F_AND_EQ, S("x"), I(1), "*Bad left type to &=\n"},
      {F_OR_EQ, I(1), S("x"), "*Bad right type to |=\n"},
      {F_XOR_EQ, F(1.0f), I(1), "*Bad left type to ^=\n"},
      {F_LSH_EQ, I(1), F(1.0f), "*Bad right type to <<=\n"},
      {F_RSH_EQ, A({}), I(1), "*Bad left type to >>=\n"},
  };
  for (const auto &c : cases)
    expect_result(compound(c.instr, c.a, c.b, nullptr), c.want,
                  std::string("instr ") + get_f_name(c.instr) + " want " + c.want);
}

// An addition past the maximum array size raises and leaves both operands
// with the references they had: the target keeps its array, the right-hand
// array is released with the stack.
TEST_F(InterpAssign, ArrayAdditionPastTheLimitKeepsTheReferences) {
  // The addition is tested in the form that leaves its value on the stack and in the form that
  // leaves nothing, as both must restore the references when they fail.
  prog_builder pb;
  pb.function("value", 2, 0);
  pb.c.local(1).local_lvalue(0).op(F_ADD_EQ).ret();
  pb.function("void_form", 2, 0);
  pb.c.local(1).local_lvalue(0).op(F_VOID_ADD_EQ).op(F_RETURN_ZERO);
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");
  int saved_limit = max_array_size;
  // Two arrays of two elements make four, one more than this limit. The limit is global and is put
  // back once the failing calls are done.
  max_array_size = 3;
  for (const char *fname : {"value", "void_form"}) {
    // The test keeps the reference from the allocation, and push_array() adds one for the stack.
    // That makes 2 during the call and must be 1 again after the error: 2 would be a leak and 0
    // would mean the array had been freed under the test.
    array *a = allocate_array(2);
    array *b = allocate_array(2);
    push_array(a);
    push_array(b);
    EXPECT_EQ(call(&o.ob, fname, 2),
              "*result of array addition is greater than maximum array size.\n")
        << fname;
    EXPECT_EQ(a->ref, 1) << fname;
    EXPECT_EQ(b->ref, 1) << fname;
    free_array(a);
    free_array(b);
  }
  max_array_size = saved_limit;
  // Within the limit: the sum, and no reference left behind by `a += a`.
  push_val(A({1}));
  push_val(A({2}));
  EXPECT_EQ(call(&o.ob, "value", 2), "({1,2})");
  // Target and right-hand side are one record here, with a reference for the test and one for each
  // push. The sum has twice the elements, and afterwards only the test's reference may be left.
  array *a = allocate_array(1);
  push_array(a);
  push_array(a);
  EXPECT_EQ(call(&o.ob, "value", 2), "({0,0})");
  EXPECT_EQ(a->ref, 1);
  free_array(a);
}

TEST_F(InterpAssign, MappingAdditionInPlaceVersusNew) {
  // m2 = m; m += ([2:20]) changes the mapping m2 sees; m + x does not.
  prog_builder pb;
  pb.function("f", 2, 1);
  // local 2 = local 0 (same mapping); local 0 += local 1; return local 2
  pb.c.local(0).op(F_VOID_ASSIGN_LOCAL).u8(2);
  // The void form leaves no value behind, so local 2 can be loaded directly; it still refers to
  // the mapping that the addition extended.
  pb.c.local(1).local_lvalue(0).op(F_VOID_ADD_EQ);
  pb.c.local(2).ret();
  pb.function("g", 2, 1);
  pb.c.local(0).op(F_VOID_ASSIGN_LOCAL).u8(2);
  // The sum itself is not wanted and is popped. Only the effect on the shared mapping matters, and
  // there must be none.
  pb.c.local(0).local(1).op(F_ADD).op(F_POP);
  pb.c.local(2).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");
  push_val(M({1}));
  push_val(M({2}));
  EXPECT_EQ(call(&o.ob, "f", 2), "([1:10,2:20])");
  push_val(M({1}));
  push_val(M({2}));
  EXPECT_EQ(call(&o.ob, "g", 2), "([1:10])");
}

// The prefix forms yield the new value and the postfix forms the old one, and the stored number
// wraps: a postfix decrement of INT_MIN yields INT_MIN and leaves 2147483647. An undefined value
// counts as 0, so incrementing it gives an ordinary 1.
TEST_F(InterpAssign, Increments) {
  struct inc_case {
    int instr;
    val target;
    const char *want;  // ({ expression value, target after })
  } cases[] = {
      {F_PRE_INC, I(1), "({2,2})"},
      {F_POST_INC, I(1), "({1,2})"},
      {F_PRE_DEC, I(1), "({0,0})"},
      {F_POST_DEC, I(1), "({1,0})"},
      {F_PRE_INC, I(INT_MAX), "({-2147483648,-2147483648})"},
      {F_POST_DEC, I(INT_MIN), "({-2147483648,2147483647})"},
      {F_PRE_INC, F(1.5f), "({2.5f,2.5f})"},
      {F_POST_DEC, F(1.5f), "({1.5f,0.5f})"},
      {F_PRE_INC, U(), "({1,1})"},
      {F_PRE_INC, S("x"), "*++ of non-numeric argument\n"},
      {F_POST_INC, A({}), "*++ of non-numeric argument\n"},
      {F_PRE_DEC, S("x"), "*-- of non-numeric argument\n"},
      {F_POST_DEC, M({}), "*-- of non-numeric argument\n"},
  };
  for (const auto &c : cases) {
    prog_builder pb;
    pb.function("f", 1, 0);
    pb.c.local_lvalue(0).op(c.instr).local(0).op(F_AGGREGATE).u16(2).ret();
    auto bp = pb.build();
    test_object o(&bp->prog, "ops");
    push_val(c.target);
    expect_result(call(&o.ob, "f", 1), c.want, std::string(get_f_name(c.instr)) + " " + c.want);
  }
  // inc(x) and dec(x) leave nothing.
  prog_builder pb;
  pb.function("f", 1, 0);
  // Two increments and one decrement take 5 to 6.
  pb.c.local_lvalue(0).op(F_INC).local_lvalue(0).op(F_INC).local_lvalue(0).op(F_DEC).local(0).ret();
  pb.function("g", 1, 0);
  pb.c.local_lvalue(0).op(F_DEC).local(0).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");
  push_number(5);
  EXPECT_EQ(call(&o.ob, "f", 1), "6");
  push_str("x");
  EXPECT_EQ(call(&o.ob, "g", 1), "*-- of non-numeric argument\n");
}

TEST_F(InterpAssign, CharacterAndRangeLvalues) {
  // s[i] = c through an index lvalue of a local string.
  prog_builder pb;
  // The functions share one code buffer. function() records the current position as the start, so
  // it must come before the code it names, and that code must end in a return or it would run on
  // into the next function.
  pb.function("setc", 3, 0);  // (s, i, c): s[i] = c; return s
  pb.c.local(2).local(1).local_lvalue(0).op(F_INDEX_LVALUE).op(F_VOID_ASSIGN).local(0).ret();
  pb.function("incc", 2, 0);  // (s, i): s[i]++; return s
  pb.c.local(1).local_lvalue(0).op(F_INDEX_LVALUE).op(F_INC).local(0).ret();
  pb.function("addc", 3, 0);  // (s, i, n): return ({ s[i] += n, s })
  // Unlike F_INC, F_ADD_EQ leaves the new character code on the stack, where it becomes the first
  // element of the returned pair.
  pb.c.local(2).local(1).local_lvalue(0).op(F_INDEX_LVALUE).op(F_ADD_EQ).local(0);
  pb.c.op(F_AGGREGATE).u16(2).ret();
  pb.function("setr", 4, 0);  // (a, from, to, v): a[from..to] = v; return a
  // The value in local 3 goes first and the bounds follow; the same function serves strings and
  // buffers, since the type is looked at only when the code runs.
  pb.c.local(3).local(1).local(2).local_lvalue(0).op(F_NN_RANGE_LVALUE).op(F_VOID_ASSIGN);
  pb.c.local(0).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");

  push_str("abc");
  push_number(1);
  push_number('x');
  EXPECT_EQ(call(&o.ob, "setc", 3), "\"axc\"");
  // Storing a 0 byte in a string is an error, while the buffer further down accepts the same
  // assignment and becomes <0 2>.
  push_str("abc");
  push_number(1);
  push_number(0);
  EXPECT_EQ(call(&o.ob, "setc", 3), "*Strings cannot contain 0 bytes.\n");
  push_str("abc");
  push_number(1);
  push_str("x");
  EXPECT_EQ(call(&o.ob, "setc", 3), "*Illegal rhs to char lvalue\n");
  push_val(B({1, 2}));
  push_number(0);
  push_number(0);
  EXPECT_EQ(call(&o.ob, "setc", 3), "<0 2>");
  // Incrementing the byte 255 wraps to 0, which a string refuses. The buffer in the next call
  // takes it and holds 0.
  push_str("a\xff");
  push_number(1);
  EXPECT_EQ(call(&o.ob, "incc", 2), "*Strings cannot contain 0 bytes.\n");
  push_val(B({255}));
  push_number(0);
  EXPECT_EQ(call(&o.ob, "incc", 2), "<0>");
  // The code of 'a' is 97, so adding 2 yields 99 and stores 'c'.
  push_str("ab");
  push_number(0);
  push_number(2);
  EXPECT_EQ(call(&o.ob, "addc", 3), "({99,\"cb\"})");
  push_str("ab");
  push_number(0);
  push_str("x");
  EXPECT_EQ(call(&o.ob, "addc", 3), "*Bad right type to += of char lvalue.\n");

  push_str("abcde");
  push_number(1);
  push_number(2);
  push_str("XY");
  EXPECT_EQ(call(&o.ob, "setr", 4), "\"aXYde\"");
  // A replacement may be shorter or longer than the range: here two characters give way to one,
  // and below one byte of a buffer gives way to two.
  push_str("abcde");
  push_number(1);
  push_number(2);
  push_str("Z");
  EXPECT_EQ(call(&o.ob, "setr", 4), "\"aZde\"");
  push_val(B({1, 2, 3}));
  push_number(0);
  push_number(0);
  push_val(B({9, 9}));
  EXPECT_EQ(call(&o.ob, "setr", 4), "<9 9 2 3>");
  // The new value must be of the container's own kind, so a number is refused for a string range
  // and a string for a buffer range.
  push_str("abc");
  push_number(0);
  push_number(1);
  push_number(5);
  EXPECT_EQ(call(&o.ob, "setr", 4), "*Illegal rhs to string range lvalue.\n");
  push_val(B({1}));
  push_number(0);
  push_number(0);
  push_str("x");
  EXPECT_EQ(call(&o.ob, "setr", 4), "*Illegal rhs to buffer range lvalue.\n");
}

}  // namespace

namespace {

TEST_F(InterpAssign, MoreLvalueFormsAndSpreading) {
  prog_builder pb;
  pb.function("member_set", 2, 0);  // c->m1 = v; return c
  pb.c.local(1).local_lvalue(0).op(F_MEMBER_LVALUE).u8(1).op(F_VOID_ASSIGN).local(0).ret();
  pb.function("rindex_set", 2, 0);  // a[<1] = v; return a
  pb.c.local(1).number(1).local_lvalue(0).op(F_RINDEX_LVALUE).op(F_VOID_ASSIGN).local(0).ret();
  pb.function("rr_set", 2, 0);  // s[<3..<2] = v; return s
  // On "abcde" the bounds <3 and <2 are the indexes 2 and 3, so "cd" is replaced.
  pb.c.local(1).number(3).number(2).local_lvalue(0).op(F_RR_RANGE_LVALUE).op(F_VOID_ASSIGN);
  pb.c.local(0).ret();
  // The returned index is kept because F_CALL names its target by function index.
  int count = pb.function("count", 3, 0);  // ({ a, b, c })
  pb.c.local(0).local(1).local(2).op(F_AGGREGATE).u16(3).ret();
  pb.function("spread_empty", 1, 0);  // count(1, ...({}), 2): 2 arguments
  // The byte after F_EXPAND_VARARGS says how many values lie above the array, here none. The call
  // is written with three arguments, the spread counting as one; an empty array makes that 3 - 1 +
  // 0 = 2, so the third parameter arrives as undefined.
  pb.c.number(1).local(0).op(F_EXPAND_VARARGS).u8(0).number(2);
  pb.c.op(F_CALL).u16(static_cast<unsigned>(count)).u8(3).ret();
  pb.function("spread_under", 1, 0);  // ({ ...a, 9 }) with the array below the top
  // Here the 9 lies above the array, hence the 1. The aggregate is written for two values, and
  // spreading two elements in place of one makes it collect three.
  pb.c.local(0).number(9).op(F_EXPAND_VARARGS).u8(1).op(F_AGGREGATE).u16(2).ret();
  pb.function("spread_bad", 0, 0);
  pb.c.number(5).op(F_EXPAND_VARARGS).u8(0).op(F_AGGREGATE).u16(1).ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");

  push_val(C({1, 2}));
  push_number(7);
  EXPECT_EQ(call(&o.ob, "member_set", 2), "CLASS(1,7)");
  push_val(A({1, 2}));
  push_number(7);
  EXPECT_EQ(call(&o.ob, "rindex_set", 2), "({1,7})");
  push_str("abcde");
  push_str("XY");
  EXPECT_EQ(call(&o.ob, "rr_set", 2), "\"abXYe\"");
  push_val(A({}));
  EXPECT_EQ(call(&o.ob, "spread_empty", 1), "({1,2,undef})");
  push_val(A({3, 4}));
  EXPECT_EQ(call(&o.ob, "spread_under", 1), "({3,4,9})");
  // num_varargs carries the difference made by a spread to the instruction that consumes the
  // values; 0 shows that the aggregate has used it up.
  EXPECT_EQ(num_varargs, 0);
  EXPECT_EQ(call(&o.ob, "spread_bad", 0), "*Item being expanded with ... is not an array\n");
  // Reset by hand after the failed spread, so that no leftover count can reach the evaluator in a
  // later test.
  num_varargs = 0;
}

}  // namespace

namespace {

TEST_F(InterpAssign, AnErrorBetweenSpreadAndCallForgetsTheSpread) {
  prog_builder pb;
  int count = pb.function("count", 3, 0);
  pb.c.local(0).local(1).local(2).op(F_AGGREGATE).u16(3).ret();
  // catch(count(...a, 1 / 0)); return count(1, 2, 3)
  pb.function("f", 1, 0);
  // The catch needs the address where execution goes on after an error. It is not known yet, so an
  // empty offset is emitted and its position kept for land().
  size_t c = pb.c.fwd(F_CATCH);
  // Spreading three elements where one was counted leaves 2 extra arguments pending. The division
  // by zero then raises before the F_CALL that would have used them.
  pb.c.local(0).op(F_EXPAND_VARARGS).u8(0).number(1).number(0).op(F_DIVIDE);
  pb.c.op(F_CALL).u16(static_cast<unsigned>(count)).u8(2).op(F_POP).op(F_END_CATCH);
  // The offset is measured from its own position to here, so this has to follow F_END_CATCH
  // directly and come before the code that runs after the catch.
  pb.c.land(c);
  // The value of the catch is dropped first. The second call is written with three plain arguments
  // and must receive just those; with the 2 still pending it would count five.
  pb.c.op(F_POP)
      .number(1)
      .number(2)
      .number(3)
      .op(F_CALL)
      .u16(static_cast<unsigned>(count))
      .u8(3)
      .ret();
  auto bp = pb.build();
  test_object o(&bp->prog, "ops");
  push_val(A({7, 8, 9}));
  EXPECT_EQ(call(&o.ob, "f", 1), "({1,2,3})");
}

}  // namespace
