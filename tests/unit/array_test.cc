/*
 * Exercises the LPC array functions, from allocation, explode and slicing to sorting, grouping and
 * inherit lists, with a few neighbours such as sizeof and string mapping. Tests either push
 * operands on the evaluator stack, call an f_ function and read the result at sp, or call the C++
 * function directly, with a stub in place of an LPC callback. For f_ functions with optional
 * arguments, st_num_arg must hold the argument count before the call. Results are mostly compared
 * as printed LPC text. Ownership is checked beside the values, through reference counts, the
 * record count num_arrays and the stack depth.
 */
#include "values/array.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "efuns/efun_table.h"
#include "bytecode/instrs.h"
#include "compiler/program.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values_test_support.h"

namespace {

class ArrayTest : public ValuesTest {};

// A stand-in for an LPC callback: a C++ function of the pushed arguments.
// Like a real call it consumes the arguments and keeps the result until the
// next call.
struct stub_callback {
  // Gets a pointer to the first pushed argument and the argument count. Returning nullopt makes
  // call() return a null pointer, the sign of a call that gave no value.
  std::function<std::optional<svalue>(svalue *args, int n)> fn;
  // Owned by the stub: released when the next call replaces it, and by the destructor after the
  // last one. A caller that wants to keep the value longer needs its own reference.
  svalue result = const0;
  int calls = 0;
  // Static so that it can be passed as a plain function pointer; the context argument carries the
  // stub itself.
  static svalue *call(void *context, int n) {
    auto *self = static_cast<stub_callback *>(context);
    self->calls++;
    // sp points at the last argument, so with n = 2 the first one is at sp - 1. The function must
    // run before the pop, while the arguments still exist.
    std::optional<svalue> r = self->fn(sp - n + 1, n);
    // An error raised inside fn skips this line, so the arguments then stay on the stack for the
    // unwinding to release.
    pop_n_elems(n);
    free_svalue(&self->result);
    self->result = r ? *r : const0;
    return r ? &self->result : nullptr;
  }
  ~stub_callback() { free_svalue(&result); }
};

// Takes over the caller's reference. The text has to be built before the release, which may
// destroy the record.
std::string show_and_free(array *a) {
  std::string s = show_array(a);
  free_array(a);
  return s;
}

TEST_F(ArrayTest, AllocateAndTheSharedEmptyArray) {
  // Size 0 is compared by address: no new block is made, the one static record is handed out.
  EXPECT_EQ(allocate_array(0), &the_null_array);
  EXPECT_EQ(allocate_empty_array(0), &the_null_array);
  // The limit is inclusive: 10 elements are accepted below, while 11 and -1 raise the same error.
  max_array_size = 10;
  EXPECT_EQ(error_of([] { allocate_array(-1); }), "*Illegal array size.\n");
  EXPECT_EQ(error_of([] { allocate_array(11); }), "*Illegal array size.\n");
  array *a = allocate_array(10);
  EXPECT_EQ(show_array(a), "({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 })");
  EXPECT_EQ(a->ref, 1);
  free_array(a);
  // Releasing the shared empty array never frees it.
  uint16_t before = the_null_array.ref;
  push_array(&the_null_array);
  pop_stack();
  // Neither release has a matching reference, yet the count must not move. This lets callers
  // release a result without first testing whether it is the shared record.
  free_array(&the_null_array);
  free_empty_array(&the_null_array);
  EXPECT_EQ(the_null_array.ref, before);
  EXPECT_EQ(the_null_array.size, 0);

  push_number(3);
  f_allocate();
  EXPECT_EQ(show(sp), "({ 0, 0, 0 })");
  pop_stack();
}

// One delimiter at the very start and one at the very end are dropped; further ones produce empty
// strings. So ",,a" gives "" and "a", and ",,," gives two empty strings. Matching goes from left
// to right, which is why "a:::b" split at "::" leaves ":b".
TEST_F(ArrayTest, Explode) {
  struct {
    const char *text, *del;
    // When the limit is reached the last piece keeps the rest uncut: "a,b,c,d" with 3 gives "c,d"
    // at the end. A final one-character delimiter is still dropped if the pieces just fit, as in
    // "a,b,c,", but "a::b::c::" keeps its "::". With an empty delimiter the surplus characters are
    // lost.
    int max;
    const char *expect;
  } cases[] = {
      {"", ",", 100, "({ })"},
      {",", ",", 100, "({ })"},
      {",a", ",", 100, "({ \"a\" })"},
      {",,a", ",", 100, "({ \"\", \"a\" })"},
      {"a,,b", ",", 100, "({ \"a\", \"\", \"b\" })"},
      {"a,b,", ",", 100, "({ \"a\", \"b\" })"},
      {"a,b,,", ",", 100, "({ \"a\", \"b\", \"\" })"},
      {"abc", "", 100, "({ \"a\", \"b\", \"c\" })"},
      {"abc", "", 2, "({ \"a\", \"b\" })"},
      {"abc", ",", 100, "({ \"abc\" })"},
      {"a::b::c", "::", 100, "({ \"a\", \"b\", \"c\" })"},
      {"::a::::b::", "::", 100, "({ \"a\", \"\", \"b\" })"},
      {"a:::b", "::", 100, "({ \"a\", \":b\" })"},
      {"::", "::", 100, "({ })"},
      {"a,b,c,d", ",", 3, "({ \"a\", \"b\", \"c,d\" })"},
      {"a::b::c::", "::", 3, "({ \"a\", \"b\", \"c::\" })"},
      {"a,b,c,", ",", 3, "({ \"a\", \"b\", \"c\" })"},
      {"a::b::c", "::", 3, "({ \"a\", \"b\", \"c\" })"},
      // One-character delimiters at and around the limit.
      {",a,b", ",", 2, "({ \"a\", \"b\" })"},
      {"a,b,c", ",", 3, "({ \"a\", \"b\", \"c\" })"},
      {"a,b", ",", 1, "({ \"a,b\" })"},
      {",,,", ",", 100, "({ \"\", \"\" })"},
      {",,,", ",", 1, "({ \",,\" })"},
      {"ab,cde,,f", ",", 100, "({ \"ab\", \"cde\", \"\", \"f\" })"},
  };
  for (const auto &c : cases) {
    // Set again for each case because the table mixes limits from 1 to 100.
    max_array_size = c.max;
    push_constant_string(c.text);
    push_constant_string(c.del);
    f_explode();
    EXPECT_EQ(show(sp), c.expect) << "explode(\"" << c.text << "\", \"" << c.del << "\")";
    // An empty result must be the shared record itself, not a fresh array of size 0.
    if (sp->u.arr->size == 0) {
      EXPECT_EQ(sp->u.arr, &the_null_array);
    }
    // The pieces must be separately allocated strings, even though the text and delimiter were
    // pushed as constants.
    for (int i = 0; i < sp->u.arr->size; i++) EXPECT_EQ(sp->u.arr->item[i].subtype, STR_MALLOC);
    pop_stack();
  }
}

TEST_F(ArrayTest, ExplodeCutsTheLastPieceToTheMaximumStringLength) {
  max_string_length = 4;
  // 9 and 1 are the lengths of the text and the delimiter. The last piece, "cdefgh", has six
  // characters and is cut to four.
  array *r = explode_string("ab,cdefgh", 9, ",", 1);
  EXPECT_EQ(show_and_free(r), "({ \"ab\", \"cdef\" })");
}

// Elements that are not strings are skipped together with their delimiter, so 1, "a", 2, "bc", 3
// gives "a,bc". Empty strings do count: "a", "", "b", "" gives "a,,b,".
TEST_F(ArrayTest, ImplodeWithAString) {
  struct {
    // A maker rather than an array, because the call consumes the array pushed for it.
    std::function<array *()> make;
    const char *del;
    const char *expect;
  } cases[] = {
      {[] {
         return A({S("a"), I(1), SH("b")});
       },
       "-", "a-b"},
      {[] {
         return A({I(1), I(2)});
       },
       "-", ""},
      {[] { return A({}); }, "-", ""},
      {[] {
         return A({SC("x"), S("y"), SH("z")});
       },
       ", ", "x, y, z"},
      {[] { return A({S("solo")}); }, "--", "solo"},
      // Non-strings at both ends and between; one-character and empty delimiters.
      {[] {
         return A({I(1), S("a"), I(2), SH("bc"), I(3)});
       },
       ",", "a,bc"},
      {[] {
         return A({S("a"), S(""), S("b"), S("")});
       },
       ",", "a,,b,"},
      {[] {
         return A({S("ab"), I(0), S("c")});
       },
       "", "abc"},
  };
  for (const auto &c : cases) {
    push_refed_array(c.make());
    push_constant_string(c.del);
    st_num_arg = 2;
    f_implode();
    // Holds for the empty result and for a single string too: the result is a newly allocated
    // string, not one of the elements.
    EXPECT_EQ(sp->subtype, STR_MALLOC);
    EXPECT_EQ(str_of(sp), c.expect);
    pop_stack();
  }
  push_refed_array(A({S("a")}));
  push_constant_string("-");
  // A third argument is a start value, which makes sense only with a function; with a string
  // delimiter it is an error.
  push_number(1);
  st_num_arg = 3;
  EXPECT_EQ(error_of(f_implode),
            "*Third argument to implode() is illegal with implode(array, string)\n");
}

TEST_F(ArrayTest, ImplodeWithAFunction) {
  // Appends a decimal digit, so the printed result shows both the order of the calls and the side
  // on which the running value is passed.
  stub_callback add{[](svalue *args, int n) -> std::optional<svalue> {
    EXPECT_EQ(n, 2);
    return I(args[0].u.number * 10 + args[1].u.number);
  }};
  svalue result;
  array *empty = A({});
  // With nothing to combine, the result is the start value, or 0 when the start pointer is null.
  implode_array_with(empty, stub_callback::call, &add, nullptr, &result);
  EXPECT_EQ(show(&result), "0");
  svalue five = I(5);
  implode_array_with(empty, stub_callback::call, &add, &five, &result);
  EXPECT_EQ(show(&result), "5");
  // A single element without a start value is returned as it is; the zero call count below
  // confirms that the callback was not needed.
  array *one = A({S("x")});
  implode_array_with(one, stub_callback::call, &add, nullptr, &result);
  EXPECT_EQ(show(&result), "\"x\"");
  EXPECT_EQ(add.calls, 0);
  // The result holds its own reference to "x" and must be released before the next call overwrites
  // it. The earlier results were integers and needed no release.
  free_svalue(&result);
  free_array(one);
  array *digits = A({I(1), I(2), I(3)});
  // Without a start value the first element takes its place: 1 and 2 give 12, then 12 and 3 give
  // 123. Starting from 5 the steps are 51, 512 and 5123.
  implode_array_with(digits, stub_callback::call, &add, nullptr, &result);
  EXPECT_EQ(show(&result), "123");
  implode_array_with(digits, stub_callback::call, &add, &five, &result);
  EXPECT_EQ(show(&result), "5123");
  // A callback that gives no value turns the whole result into 0.
  stub_callback none{[](svalue *, int) -> std::optional<svalue> { return std::nullopt; }};
  implode_array_with(digits, stub_callback::call, &none, nullptr, &result);
  EXPECT_EQ(show(&result), "0");
  free_array(digits);
  EXPECT_EQ(depth(), 0);
}

TEST_F(ArrayTest, SlicingClampsAndReuses) {
  struct {
    // Both bounds are inclusive and clamped to the array: -5..1 becomes 0..1 and 3..99 becomes
    // 3..4. A range that is reversed or lies wholly outside gives an empty array.
    int from, to;
    const char *expect;
  } cases[] = {
      {0, 4, "({ 0, 1, 2, 3, 4 })"},
      {1, 2, "({ 1, 2 })"},
      {-5, 1, "({ 0, 1 })"},
      {3, 99, "({ 3, 4 })"},
      {3, 2, "({ })"},
      {5, 9, "({ })"},
      {-3, -1, "({ })"},
      {4, 4, "({ 4 })"},
  };
  for (const auto &c : cases) {
    for (bool shared : {false, true}) {
      array *a = A({I(0), I(1), I(2), I(3), I(4)});
      // slice_array consumes one reference. The extra one keeps the operand alive, so it can be
      // inspected afterwards.
      if (shared) ref_record(a);
      // Read after the operand is made, so that the difference counts only what the slice itself
      // creates or frees.
      int records = num_arrays;
      array *r = slice_array(a, c.from, c.to);
      // A private operand is reused (or freed for an empty result); a
      // shared one is copied.
      int made = r->size == 0 ? (shared ? 0 : -1) : (shared ? 1 : 0);
      // For 1..2 the difference is 0 with a private operand and 1 with a shared one; for 3..2 it
      // is -1 and 0.
      EXPECT_EQ(num_arrays - records, made) << c.from << ".." << c.to;
      EXPECT_EQ(show_array(r), c.expect) << c.from << ".." << c.to;
      if (r->size == 0) {
        EXPECT_EQ(r, &the_null_array);
      }
      if (shared) {
        EXPECT_EQ(a->ref, 1);
        EXPECT_EQ(a->size, 5);
        if (r->size) {
          EXPECT_NE(r, a);
        }
        // Needed only in the shared case, where the test still holds a reference. A private
        // operand was already consumed by the slice.
        free_array(a);
      } else if (r->size) {
        EXPECT_EQ(r->ref, 1);
      }
      free_array(r);
    }
  }
  // A private operand is reused in place and its strings are released.
  array *a = A({S("a"), S("b"), S("c"), S("d")});
  // "a" and "d" fall outside the range, so the slice has to release them when it reuses the block.
  array *r = slice_array(a, 1, 2);
  EXPECT_EQ(show_array(r), "({ \"b\", \"c\" })");
  free_array(r);
}

// add_array consumes one reference to each operand. What it may do with an operand's block depends
// on whether another holder remains, so each section below sets up the counts first.
TEST_F(ArrayTest, Addition) {
  // An empty operand gives the other, copied when it is shared.
  array *b = A({I(1)});
  array *r = add_array(&the_null_array, b);
  EXPECT_EQ(r, b);
  // With a second holder the record can't be handed back as the result, because a later change to
  // the result would show through b.
  ref_record(b);
  r = add_array(b, &the_null_array);
  EXPECT_NE(r, b);
  EXPECT_EQ(show_array(r), "({ 1 })");
  EXPECT_EQ(b->ref, 1);
  free_array(r);
  free_array(b);
  EXPECT_EQ(add_array(&the_null_array, &the_null_array), &the_null_array);

  // Adding an array to itself when only the two operands hold it doubles it
  // in place.
  int records;
  array *a = A({S("x"), I(2)});
  // The call consumes two references to a, one for each operand, so the record needs two.
  ref_record(a);
  records = num_arrays;
  r = add_array(a, a);
  EXPECT_EQ(num_arrays, records);
  EXPECT_EQ(show_array(r), "({ \"x\", 2, \"x\", 2 })");
  EXPECT_EQ(r->ref, 1);
  // The one string "x" now sits in slots 0 and 2, so it must have gained a reference.
  EXPECT_EQ(counted_header(r->item[0].u.string)->ref, 2);
  free_array(r);

  // A private left operand grows; a private right operand's elements move.
  a = A({S("l")});
  b = A({S("r")});
  records = num_arrays;
  r = add_array(a, b);
  EXPECT_EQ(num_arrays, records - 1);  // b's block went, a's was reused
  EXPECT_EQ(show_array(r), "({ \"l\", \"r\" })");
  // A count of 1 shows that the element was moved; a copy followed by a release of b would also
  // end at 1, but the record count above rules out a leaked block.
  EXPECT_EQ(counted_header(r->item[1].u.string)->ref, 1);
  free_array(r);

  // Shared operands are left intact.
  a = A({I(1)});
  b = A({I(2)});
  ref_record(a);
  ref_record(b);
  r = add_array(a, b);
  EXPECT_EQ(show_array(r), "({ 1, 2 })");
  EXPECT_EQ(a->ref, 1);
  EXPECT_EQ(b->ref, 1);
  EXPECT_EQ(show_array(a), "({ 1 })");
  free_array(a);
  free_array(b);
  free_array(r);

  // The same record with more holders than the two operands is copied.
  a = A({I(7)});
  // Three holders now: two are consumed by the addition, and the third must still see the single
  // element 7.
  ref_record(a);
  ref_record(a);
  r = add_array(a, a);
  EXPECT_EQ(show_array(r), "({ 7, 7 })");
  EXPECT_EQ(a->ref, 1);
  free_array(a);
  free_array(r);
}

TEST_F(ArrayTest, AdditionLimit) {
  max_array_size = 3;
  // Two elements plus two make 4, one above the limit of 3. The stack holds the operands, so the
  // test itself frees nothing after the error.
  push_refed_array(A({I(1), I(2)}));
  push_refed_array(A({I(3), I(4)}));
  EXPECT_EQ(error_of([] { add_array(sp[-1].u.arr, sp->u.arr); }),
            "*result of array addition is greater than maximum array size.\n");
}

// Subtraction drops each element of the left operand that has an equal on the right. The
// intersection takes its elements from the right operand, duplicates included: ({ 2, 2 }) with ({
// 2, 2, 2 }) gives three 2s. Strings match by text, while 1, 1.0 and "1" are all different.
TEST_F(ArrayTest, SubtractionAndIntersection) {
  struct {
    // Makers, because both operations consume their operands and every case builds them twice.
    std::function<array *()> a, b;
    const char *minus, *meet;
  } cases[] = {
      {[] {
         return A({I(1), I(2), I(3), I(2)});
       },
       [] { return A({I(2)}); }, "({ 1, 3 })", "({ 2 })"},
      {[] {
         return A({S("a"), SH("b"), SC("c"), S("d")});
       },
       [] {
         return A({SC("a"), S("b"), SH("c")});
       },
       "({ \"d\" })", "({ \"a\", \"b\", \"c\" })"},
      {[] {
         return A({I(1), F(1.0f), SH("1")});
       },
       [] { return A({I(1)}); }, "({ 1, \"1\" })", "({ 1 })"},
      {[] {
         return A({I(1), I(2)});
       },
       [] { return A({}); }, "({ 1, 2 })", "({ })"},
      {[] { return A({}); }, [] { return A({I(1)}); }, "({ })", "({ })"},
      {[] {
         return A({I(1), I(2)});
       },
       [] { return A({I(3)}); }, "({ 1, 2 })", "({ })"},
      {[] {
         return A({I(2), I(2)});
       },
       [] {
         return A({I(2), I(2), I(2)});
       },
       "({ })", "({ 2, 2, 2 })"},
      {[] { return A({S("never-shared-text")}); }, [] { return A({S("other-text")}); },
       "({ \"never-shared-text\" })", "({ })"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(show_and_free(subtract_array(c.a(), c.b())), c.minus);
    array *r = intersect_array(c.a(), c.b());
    // The intersection comes in key order; compare as a multiset.
    std::vector<std::string> got;
    for (int i = 0; i < r->size; i++) got.push_back(show(&r->item[i]));
    free_array(r);
    // Sorts the printed texts, not the values; this is enough because the expected strings are
    // written in the same order.
    std::sort(got.begin(), got.end());
    std::string joined = "({ ";
    for (size_t i = 0; i < got.size(); i++) joined += (i ? ", " : "") + got[i];
    // An empty result must read "({ })", so the closing part leaves out the space that follows a
    // last element.
    joined += got.empty() ? "})" : " })";
    EXPECT_EQ(joined, c.meet);
  }
  EXPECT_EQ(findstring("never-shared-text"), nullptr);  // lookups added nothing that stays
}

TEST_F(ArrayTest, SubtractionTreatsDestructedObjectsAsZero) {
  fake_object ob{10, OBJECT_FLAG_DESTRUCTED};
  array *a = A({I(0), I(1)});
  // Built by hand without raising the object's count, so the array takes over one of the 10
  // references.
  svalue o{SV_OBJECT, 0, {}};
  o.u.ob = ob.as_object();
  array *b = A({o});
  EXPECT_EQ(show_and_free(subtract_array(a, b)), "({ 1 })");
  // Releasing the array's element gives up exactly one reference, 10 to 9, although the object was
  // treated as 0 in the comparison.
  EXPECT_EQ(ob.ref, 9);
}

TEST_F(ArrayTest, MemberArray) {
  struct {
    // Pushes the value to look for first and then the string or array to search.
    std::function<void()> push;
    int start;  // -1: no third argument
    // The index of the first match, or -1. In a string the value is a character code of which the
    // low 8 bits count, so 'a' + 256 finds 'a'. The value 0 finds the end of the text, index 3 in
    // "abc". A start beyond the end of an array gives -1.
    int expect;
  } cases[] = {
      {[] {
         push_number(0);
         push_constant_string("abc");
       },
       -1, 3},
      {[] {
         push_number('a');
         push_constant_string("banana");
       },
       2, 3},
      {[] {
         push_number('z');
         push_constant_string("banana");
       },
       -1, -1},
      {[] {
         push_number('a' + 256);
         push_constant_string("xa");
       },
       -1, 1},
      {[] {
         push_number(2);
         push_refed_array(A({I(1), I(2), I(2)}));
       },
       -1, 1},
      {[] {
         push_number(2);
         push_refed_array(A({I(1), I(2), I(2)}));
       },
       2, 2},
      {[] {
         push_number(2);
         push_refed_array(A({I(1), I(2)}));
       },
       5, -1},
      {[] {
         share_and_push_string("b");
         push_refed_array(A({S("a"), S("b")}));
       },
       -1, 1},
      {[] {
         copy_and_push_string("b");
         push_refed_array(A({SC("a"), SH("b")}));
       },
       -1, 1},
      {[] {
         push_real(1.5f);
         push_refed_array(A({I(1), F(1.5f)}));
       },
       -1, 1},
      {[] {
         push_number(1);
         push_refed_array(A({F(1.0f)}));
       },
       -1, -1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    cases[i].push();
    // Tells f_member_array whether a start index was pushed; a stale 3 would make it take the
    // wrong stack slots as its operands.
    st_num_arg = 2;
    if (cases[i].start >= 0) {
      push_number(cases[i].start);
      st_num_arg = 3;
    }
    f_member_array();
    EXPECT_EQ(sp->u.number, cases[i].expect) << "case " << i;
    pop_stack();
  }
}

TEST_F(ArrayTest, MemberArrayErrorsAndSpecialElements) {
  init_num_args();  // instruction names for the messages
  push_number('a');
  push_constant_string("banana");
  // "banana" has 6 characters, so 7 lies past its end. Unlike with arrays, this is an error and
  // not a -1.
  push_number(7);
  st_num_arg = 3;
  EXPECT_EQ(error_of(f_member_array),
            "*Index to start search from in member_array() is > string length.\n");
  // The failed call leaves its arguments on the stack, so they have to be popped before the next
  // case.
  pop_3_elems();
  push_number('a');
  push_constant_string("banana");
  push_number(-1);
  EXPECT_EQ(error_of(f_member_array), "*Bad argument 3 to member_array()\n");
  pop_3_elems();
  // Searching a string needs a character code, so a string as first argument is refused.
  share_and_push_string("a");
  push_constant_string("banana");
  st_num_arg = 2;
  EXPECT_EQ(error_of(f_member_array), "*Bad argument 1 to member_array()\n");
  pop_2_elems();

  // A destructed object element becomes 0 as it is met and matches 0.
  fake_object ob{5, OBJECT_FLAG_DESTRUCTED};
  svalue o{SV_OBJECT, 0, {}};
  o.u.ob = ob.as_object();
  array *a = A({I(1), o});
  push_number(0);
  push_refed_array(a);
  f_member_array();
  EXPECT_EQ(sp->u.number, 1);
  // Replacing the element with 0 drops its reference, 5 to 4; freeing the array later must not
  // drop another.
  EXPECT_EQ(ob.ref, 4);
  pop_stack();
  // Classes never match, not even themselves.
  class_value *c = allocate_class_by_size(1);
  svalue cv{SV_CLASS, 0, {}};
  cv.u.cls = c;
  // The same class record is now held by the stack and by the array element, so even identical
  // pointers must not match.
  push_class(c);
  push_refed_array(A({cv}));
  f_member_array();
  EXPECT_EQ(sp->u.number, -1);
  pop_stack();
}

TEST_F(ArrayTest, BuiltinSort) {
  struct {
    std::function<array *()> make;
    // A negative value sorts downwards; 0 and 1 both sort upwards.
    int dir;
    const char *expect;
  } cases[] = {
      {[] {
         return A({I(3), I(-1), I(2)});
       },
       1, "({ -1, 2, 3 })"},
      {[] {
         return A({I(3), I(-1), I(2)});
       },
       -1, "({ 3, 2, -1 })"},
      {[] {
         return A({I(3), I(-1), I(2)});
       },
       0, "({ -1, 2, 3 })"},
      {[] {
         return A({F(2.5f), F(-1.0f)});
       },
       1, "({ -1, 2.5 })"},
      {[] {
         // Strings are ordered by unsigned byte value: capitals come before small letters, and the
         // byte 0xe9 sorts after "b" and not before it as a signed char would.
         return A({S("b"), SH("a"), SC("\xe9"), S("B")});
       },
       1, "({ \"B\", \"a\", \"b\", \"\xe9\" })"},
      {[] {
         // Inner arrays are ordered by their first element, here 1 before 2; "x" plays no part.
         return A({AV(A({I(2), S("x")})), AV(A({I(1)}))});
       },
       1, "({ ({ 1 }), ({ 2, \"x\" }) })"},
      {[] { return A({}); }, 1, "({ })"},
  };
  for (const auto &c : cases) {
    array *a = c.make();
    std::string before = show_array(a);
    push_refed_array(a);
    push_number(c.dir);
    st_num_arg = 2;
    f_sort_array();
    EXPECT_EQ(show(sp), c.expect);
    // The sorted array must be a new record. Empty results are exempted by comparing a null
    // pointer, since the shared empty array may come back.
    EXPECT_NE(sp->u.arr->size ? sp->u.arr : nullptr, a);
    pop_stack();
  }
  struct {
    std::function<array *()> make;
    const char *message;
  } errors[] = {
      {[] {
         return A({I(3), S("a")});
       },
       "*built-in sort_array() can only handle homogeneous arrays of strings/ints/floats/arrays\n"},
      {[] {
         return A({I(3), F(1.0f)});
       },
       "*built-in sort_array() can only handle homogeneous arrays of strings/ints/floats/arrays\n"},
      {[] {
         // The inner arrays are compared by their first element, which an empty one lacks.
         return A({AV(A({})), AV(A({I(1)}))});
       },
       "*Illegal to have empty array in array for sort_array()\n"},
      {[] { return A({AV(A({AV(A({I(1)}))}))}); },
       "*sort_array() cannot handle arrays of arrays whose 1st elems\naren't "
       "strings/ints/floats\n"},
      {[] {
         // Each inner array would be valid alone, but their first elements, 1 and "a", can't be
         // compared with each other.
         return A({AV(A({I(1)})), AV(A({S("a")}))});
       },
       "*built-in sort_array() can only handle homogeneous arrays of strings/ints/floats/arrays\n"},
  };
  for (const auto &e : errors) {
    push_refed_array(e.make());
    push_number(1);
    st_num_arg = 2;
    EXPECT_EQ(error_of(f_sort_array), e.message);
    // Clears whatever the failed sort left, so that the next case starts with an empty stack.
    pop_n_elems(depth());
  }
}

TEST_F(ArrayTest, SortWithACallbackLeavesTheArgumentAlone) {
  stub_callback by_length{[](svalue *args, int n) -> std::optional<svalue> {
    EXPECT_EQ(n, 2);
    // A negative result puts the first argument first: "bb" against "ccc" gives 2 - 3 = -1.
    return I(svalue_strlen(&args[0]) - svalue_strlen(&args[1]));
  }};
  array *a = A({S("ccc"), S("a"), S("bb"), S("dddd")});
  array *r = sort_array_with(a, stub_callback::call, &by_length);
  EXPECT_EQ(show_array(r), "({ \"a\", \"bb\", \"ccc\", \"dddd\" })");
  EXPECT_EQ(show_array(a), "({ \"ccc\", \"a\", \"bb\", \"dddd\" })");
  free_array(r);
  // Non-integer results count as equal; the procedure's order is kept.
  stub_callback odd{[](svalue *, int) -> std::optional<svalue> { return S("x"); }};
  r = sort_array_with(a, stub_callback::call, &odd);
  // Checks the size alone, so the test does not depend on the order that equal elements end up in.
  EXPECT_EQ(r->size, 4);
  free_array(r);
  free_array(a);
  EXPECT_EQ(depth(), 0);
}

TEST_F(ArrayTest, FilterAndMap) {
  // Keeps an element for anything but the integer 0 (0.0 and "" count).
  stub_callback pick{[](svalue *args, int) -> std::optional<svalue> {
    // The element decides what the callback returns. 1, 2 and 5 are kept; 3 is dropped because the
    // call gives no value, and 4 because it gives the integer 0.
    switch (args[0].u.number) {
      case 1:
        return F(0.0f);
      case 2:
        return SC("");
      case 3:
        return std::nullopt;
      case 4:
        return I(0);
      default:
        return I(1);
    }
  }};
  array *a = A({I(1), I(2), I(3), I(4), I(5)});
  array *r = filter_array_with(a, stub_callback::call, &pick);
  EXPECT_EQ(show_array(r), "({ 1, 2, 5 })");
  free_array(r);
  EXPECT_EQ(filter_array_with(&the_null_array, stub_callback::call, &pick), &the_null_array);

  stub_callback square{[](svalue *args, int) -> std::optional<svalue> {
    if (args[0].u.number == 4) return std::nullopt;  // stops mapping here
    return I(args[0].u.number * args[0].u.number);
  }};
  r = map_array_with(a, stub_callback::call, &square);
  // Mapping ends at 4, so its slot and the one for 5 keep the 0 they started with.
  EXPECT_EQ(show_array(r), "({ 1, 4, 9, 0, 0 })");
  free_array(r);
  free_array(a);
  EXPECT_EQ(depth(), 0);
}

TEST_F(ArrayTest, CallbackErrorsLeaveNothingBehind) {
  stub_callback boom{[](svalue *args, int) -> std::optional<svalue> {
    // Failing on 3 lets filter, map and unique get through two elements first, so partial results
    // exist when the error strikes. The sort case relies on 3 being passed as the left argument in
    // some comparison.
    if (args[0].u.number == 3) error("boom\n");
    return S("kept");
  }};
  array *a = A({I(1), I(2), I(3)});
  push_refed_array(a);  // the argument, as an efun holds it
  EXPECT_EQ(error_of([&] { filter_array_with(a, stub_callback::call, &boom); }), "*boom\n");
  EXPECT_EQ(error_of([&] { map_array_with(a, stub_callback::call, &boom); }), "*boom\n");
  EXPECT_EQ(error_of([&] { unique_array_with(a, stub_callback::call, &boom, &const0); }),
            "*boom\n");
  EXPECT_EQ(error_of([&] { sort_array_with(a, stub_callback::call, &boom); }), "*boom\n");
  // The unwinding pops what the operations left on the stack (the fixture
  // checks that every string and array is released).
}

TEST_F(ArrayTest, UniqueArray) {
  stub_callback parity{[](svalue *args, int) -> std::optional<svalue> {
    // An element whose call gives no value joins no group, which is how "skip me" disappears.
    if (args[0].type != SV_INT) return std::nullopt;
    return args[0].u.number % 2 ? S("odd") : S("even");
  }};
  array *a = A({I(1), I(2), S("skip me"), I(3), I(4), I(6)});
  array *r = unique_array_with(a, stub_callback::call, &parity, &const0);
  // Groups appear in the order in which their keys were first met, and members keep the order of
  // the input.
  EXPECT_EQ(show_array(r), "({ ({ 1, 3 }), ({ 2, 4, 6 }) })");
  free_array(r);
  // The skip value is matched by text: elements whose key equals "odd" are left out of the result.
  svalue skip = S("odd");
  r = unique_array_with(a, stub_callback::call, &parity, &skip);
  EXPECT_EQ(show_array(r), "({ ({ 2, 4, 6 }) })");
  free_array(r);
  free_svalue(&skip);
  stub_callback zero{[](svalue *, int) -> std::optional<svalue> { return I(0); }};
  // Each key equals the skip value 0, so no group remains and the shared empty array comes back.
  r = unique_array_with(a, stub_callback::call, &zero, &const0);
  EXPECT_EQ(r, &the_null_array);
  free_array(a);
  EXPECT_EQ(unique_array_with(&the_null_array, stub_callback::call, &zero, &const0),
            &the_null_array);
  EXPECT_EQ(depth(), 0);
}

TEST_F(ArrayTest, NestedUniqueArrayCallsEachFreeTheirOwn) {
  array *inner_input = A({I(1), I(2)});
  stub_callback identity{
      [](svalue *args, int) -> std::optional<svalue> { return I(args[0].u.number); }};
  stub_callback nested{[&](svalue *args, int) -> std::optional<svalue> {
    // Runs a complete grouping while the outer one is still in progress, so the two must not share
    // or release each other's working state.
    array *g = unique_array_with(inner_input, stub_callback::call, &identity, &const0);
    int groups = g->size;
    free_array(g);
    // Raised after the inner call has finished and its result is freed, during the outer call's
    // second element. The unwinding then has only the outer call's state to release.
    if (args[0].u.number == 2) error("inner failure\n");
    return I(groups);
  }};
  array *a = A({I(1), I(2)});
  push_refed_array(a);
  EXPECT_EQ(error_of([&] { unique_array_with(a, stub_callback::call, &nested, &const0); }),
            "*inner failure\n");
  // Also releases a, which the stack owns; inner_input belongs to the test and is freed
  // separately.
  pop_n_elems(depth());
  free_array(inner_input);
}

TEST_F(ArrayTest, Sameval) {
  svalue s1 = S("abc"), s2 = SH("abc"), s3 = SC("abc"), s4 = S("abd");
  array *arr = A({});
  struct {
    svalue a, b;
    // Equal text is enough for strings, whatever their storage, but the types must agree: integer
    // 0 and float 0.0 differ.
    bool equal;
  } cases[] = {
      {I(1), I(1), true}, {I(1), I(2), false}, {I(0), F(0.0f), false}, {F(1.5f), F(1.5f), true},
      {s1, s2, true},     {s1, s3, true},      {s1, s4, false},        {AV(arr), AV(arr), true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sameval(&c.a, &c.b), c.equal) << show(&c.a) << " " << show(&c.b);
  free_svalue(&s1);
  free_svalue(&s2);
  free_svalue(&s4);
}

TEST_F(ArrayTest, Sizeof) {
  struct {
    std::function<void()> push;
    // The number of characters, bytes, members or elements. Integers and floats have no size and
    // give 0, not an error.
    int expect;
  } cases[] = {
      {[] {
         push_refed_array(A({I(1), I(2)}));
       },
       2},
      {[] { push_constant_string("hello"); }, 5},
      {[] { push_refed_buffer(allocate_buffer(7)); }, 7},
      {[] { push_refed_class(allocate_class_by_size(3)); }, 3},
      {[] { push_number(12); }, 0},
      {[] { push_real(1.0f); }, 0},
  };
  for (const auto &c : cases) {
    c.push();
    f_sizeof();
    EXPECT_EQ(sp->type, SV_INT);
    EXPECT_EQ(sp->u.number, c.expect);
    pop_stack();
  }
}

}  // namespace

namespace {
TEST_F(ArrayTest, InheritLists) {
  // A small hierarchy: room inherits base and light; light inherits base.
  struct node {
    program prog{};
    // Backing storage for prog.inherits, which is a plain pointer into this vector, so the vector
    // must not grow once that pointer is set.
    std::vector<inherit> inherits;
  };
  auto make = [](const char *name, std::vector<program *> parents) {
    auto *n = new node;
    n->prog.name = const_cast<char *>(name);
    for (program *p : parents) {
      inherit in{};
      in.prog = p;
      n->inherits.push_back(in);
    }
    // Set after the loop, because push_back may move the elements and leave an earlier pointer
    // dangling.
    n->prog.inherits = n->inherits.data();
    n->prog.num_inherits = static_cast<uint16_t>(n->inherits.size());
    return n;
  };
  node *base = make("std/base.c", {});
  node *light = make("std/light.c", {&base->prog});
  node *room = make("std/room.c", {&base->prog, &light->prog});
  // Lists the direct parents in order and puts a slash before each name: "std/base.c" appears as
  // "/std/base.c".
  EXPECT_EQ(show_and_free(shallow_inherit_list_of(&room->prog)),
            "({ \"/std/base.c\", \"/std/light.c\" })");
  // Repeats are kept: base is listed once as a parent of room and once more through light.
  EXPECT_EQ(show_and_free(deep_inherit_list_of(&room->prog)),
            "({ \"/std/base.c\", \"/std/light.c\", \"/std/base.c\" })");
  EXPECT_EQ(shallow_inherit_list_of(&base->prog), &the_null_array);
  EXPECT_EQ(deep_inherit_list_of(&base->prog), &the_null_array);

  // A program inheriting 300 copies stops at 256 counting itself.
  std::vector<program *> many(300, &base->prog);
  node *wide = make("wide.c", many);
  array *deep = deep_inherit_list_of(&wide->prog);
  // The limit of 256 includes wide itself, which isn't listed, so 255 entries remain. The shallow
  // list below has no such limit and gives 300.
  EXPECT_EQ(deep->size, 255);
  free_array(deep);
  array *shallow = shallow_inherit_list_of(&wide->prog);
  EXPECT_EQ(shallow->size, 300);
  free_array(shallow);
  for (node *n : {base, light, room, wide}) delete n;
}
}  // namespace

namespace {
TEST_F(ArrayTest, UniqueArrayGroupsBySameval) {
  // The element is its own key: texts group whatever their storage, 0.0
  // and -0.0 are one float, 0 and 0.0 are different keys.
  stub_callback self{[](svalue *args, int) -> std::optional<svalue> {
    svalue v;
    // v is uninitialized, so the assignment must not try to release an old value. It gives v a
    // reference of its own, which the stub later releases.
    assign_svalue_no_free(&v, &args[0]);
    return v;
  }};
  array *a = A({S("t"), F(0.0f), I(0), SH("t"), F(-0.0f), SC("t"), I(1), F(1.0f)});
  svalue skip = I(1);
  array *r = unique_array_with(a, stub_callback::call, &self, &skip);
  // The second group holds 0.0 and -0.0, the third the integer 0 and the last the float 1.0. The
  // integer 1 equals the skip value and is missing.
  EXPECT_EQ(show_array(r), "({ ({ \"t\", \"t\", \"t\" }), ({ 0, -0 }), ({ 0 }), ({ 1 }) })");
  free_array(r);
  // Many distinct keys each get their own group, in order.
  array *many = allocate_array(1000);
  // allocate_array fills the slots with integer 0, so setting the number is enough. Each key
  // occurs four times, key 0 at 0, 250, 500 and 750.
  for (int i = 0; i < 1000; i++) many->item[i].u.number = i % 250;
  r = unique_array_with(many, stub_callback::call, &self, &skip);
  EXPECT_EQ(r->size, 249);  // 1 is the skip value
  EXPECT_EQ(show(&r->item[0]), "({ 0, 0, 0, 0 })");
  // With key 1 skipped, later groups move down by one, so index 248 holds key 249.
  EXPECT_EQ(show(&r->item[248]), "({ 249, 249, 249, 249 })");
  free_array(r);
  free_array(many);
  free_array(a);
}
}  // namespace

namespace {
TEST_F(ArrayTest, MapString) {
  stub_callback upper{[](svalue *args, int) -> std::optional<svalue> {
    int c = args[0].u.number;
    if (c == '!') return std::nullopt;  // ends the walk
    if (c == 'z') return I(0x100);      // low 8 bits 0: the character stays
    if (c == 'q') return S("not a number");
    // Small letters become capitals, 'a' (97) to 'A' (65). Other characters return 0, which leaves
    // them unchanged.
    return I(c >= 'a' && c <= 'y' ? c - 32 : 0);
  }};
  svalue var = SH("abz q.!xy");
  svalue other;
  // Gives the string a second holder, so the mapping has to work on a copy.
  assign_svalue_no_free(&other, &var);
  map_string_with(&var, stub_callback::call, &upper);
  // "a" and "b" are replaced; "z", the space, "q" and "." stay for the reasons given in the
  // callback. The walk ends at "!", so "xy" is never converted.
  EXPECT_EQ(str_of(&var), "ABz q.!xy");
  EXPECT_EQ(str_of(&other), "abz q.!xy");  // the shared original is untouched
  EXPECT_EQ(var.subtype, STR_MALLOC);
  free_svalue(&var);
  free_svalue(&other);
  EXPECT_EQ(depth(), 0);
}
}  // namespace
