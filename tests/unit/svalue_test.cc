/*
 * Exercises the tagged value record and the interpreter stack that holds it: reference counts
 * after copies, pushes and pops, the string storage classes, the type tests, and the lvalues that
 * indexing and ranges produce. A typical case builds a value by hand or pushes it, runs one
 * operation, then compares counts, depth() and the text error_of hands back. Results arrive in sp
 * or in shared globals such as global_lvalue_byte and global_lvalue_range, so they have to be read
 * before the next operation overwrites them. When an indexing or range call fails, its operands
 * are still on the stack and the caller pops them.
 */
#include "values/svalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/pool.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values_test_support.h"

namespace {

class SvalueTest : public ValuesTest {};

// The union takes 8 of the 16 bytes, leaving 8 for the tags and padding. const0 and const0u hold
// the same number 0, and the subtype is what tells them apart.
TEST(SvalueLayout, RecordAndConstants) {
  EXPECT_EQ(sizeof(svalue), 16u);
  EXPECT_EQ(sizeof(svalue_u), 8u);
  EXPECT_EQ(const0.type, SV_INT);
  EXPECT_EQ(const0.subtype, 0);
  EXPECT_EQ(const0.u.number, 0);
  EXPECT_EQ(const1.u.number, 1);
  EXPECT_EQ(const0u.subtype, NUM_UNDEFINED);
  EXPECT_EQ(const0u.u.number, 0);
  // Types combine as bits in a mask. 0x3fe sets bits 1 to 9 and leaves bit 0 clear.
  EXPECT_EQ(SV_ANY, 0x3fe);
  EXPECT_EQ(SV_REFED, SV_ARRAY | SV_OBJECT | SV_MAPPING | SV_FUNCTION | SV_BUFFER | SV_CLASS);
}

TEST(SvalueLayout, IntsWrapAt32Bits) {
  svalue v = make_int(INT32_MAX);
  // The sum is taken in uint32_t, where overflow is defined: 0x7fffffff + 1 is 0x80000000, which
  // reads back as INT32_MIN.
  v.u.number = static_cast<int32_t>(static_cast<uint32_t>(v.u.number) + 1u);
  EXPECT_EQ(v.u.number, INT32_MIN);
}

// The last two rows are not single types: 0x2000 matches none and reads "*unknown*", while a mask
// of two types still yields one name, here "string" rather than "array".
TEST(SvalueNames, TypeNames) {
  struct {
    int type;
    const char *name;
  } cases[] = {
      {SV_INVALID, "*invalid*"},
      {SV_LVALUE, "*lvalue*"},
      {SV_INT, "int"},
      {SV_STRING, "string"},
      {SV_ARRAY, "array"},
      {SV_OBJECT, "object"},
      {SV_MAPPING, "mapping"},
      {SV_FUNCTION, "function"},
      {SV_FLOAT, "float"},
      {SV_BUFFER, "buffer"},
      {SV_CLASS, "class"},
      {SV_LVALUE_BYTE, "*lvalue_byte*"},
      {SV_LVALUE_RANGE, "*lvalue_range*"},
      {SV_ERROR_HANDLER, "*error_handler*"},
      {0x2000, "*unknown*"},
      {SV_STRING | SV_ARRAY, "string"},
  };
  for (const auto &c : cases) EXPECT_STREQ(type_name(c.type), c.name) << c.type;
}

// The limit is tested before anything is written, so the refused push leaves the depth at 1995.
TEST_F(SvalueTest, CheckedPushesOverflowAfter1995Values) {
  for (int i = 0; i < 1995; i++) push_number(i);
  EXPECT_EQ(depth(), 1995);
  EXPECT_EQ(error_of([] { push_number(1); }), "*stack overflow\n");
  EXPECT_EQ(too_deep_error, 1);
  EXPECT_EQ(depth(), 1995);
  pop_n_elems(1995);
  // The flag is still set after the error has been caught, so it is cleared by hand before the
  // stack is filled again.
  too_deep_error = 0;
  // Batch pushes check once for the whole batch.
  push_undefineds(1990);
  // 1990 + 6 = 1996 is one too many and the batch is refused whole. The next 5 reach exactly 1995,
  // which would fail if part of the refused batch had stayed.
  EXPECT_EQ(error_of([] { push_undefineds(6); }), "*stack overflow\n");
  push_undefineds(5);
  EXPECT_EQ(sp->subtype, NUM_UNDEFINED);
}

// The count follows the holders: two stack slots and held make 3, and popping both slots leaves
// held alone with 1.
TEST_F(SvalueTest, StringValuesCopyAndFree) {
  share_and_push_string("stack-text");
  char *s = sp->u.string;
  EXPECT_EQ(sp->subtype, STR_SHARED);
  push_svalue(sp);
  EXPECT_EQ(counted_header(s)->ref, 2);
  svalue held{};
  assign_svalue_no_free(&held, sp);
  EXPECT_EQ(counted_header(s)->ref, 3);
  pop_2_elems();
  EXPECT_EQ(counted_header(s)->ref, 1);
  // Assigning over a value frees the old one.
  svalue other{};
  // other must hold a valid value before assign_svalue, because that call frees what it
  // overwrites. The no_free form is for a destination with nothing to release.
  assign_svalue_no_free(&other, &const1);
  assign_svalue(&other, &held);
  EXPECT_EQ(counted_header(s)->ref, 2);
  assign_svalue(&other, &const0);
  // held has the last reference here, so freeing it also removes the string from the shared table
  // and findstring no longer finds it.
  free_svalue(&held);
  EXPECT_EQ(findstring("stack-text"), nullptr);

  push_constant_string("static text");
  push_svalue(sp);
  // A copy has to keep the subtype, since that tells later code how the text is stored.
  EXPECT_EQ(sp->subtype, STR_CONSTANT);
  copy_and_push_string("copied");
  EXPECT_EQ(sp->subtype, STR_MALLOC);
  EXPECT_EQ(counted_header(sp->u.string)->ref, 1);
  pop_3_elems();
}

// Follows one shared string through the batch calls: 1 in src, 2 after the push, 3 after the copy
// to block, and back to 1 once the block's values and the stack slots are released.
TEST_F(SvalueTest, BatchPushesAndCopies) {
  svalue src[3];
  src[0] = make_int(7);
  src[1].type = SV_STRING;
  src[1].subtype = STR_SHARED;
  src[1].u.string = make_shared_string("batch");
  src[2] = const0u;
  push_some_svalues(src, 3);
  EXPECT_EQ(depth(), 3);
  EXPECT_EQ(counted_header(src[1].u.string)->ref, 2);
  EXPECT_EQ(sp->subtype, NUM_UNDEFINED);  // a copy keeps the marker
  svalue *block = static_cast<svalue *>(std::malloc(sizeof(svalue) * 3));
  copy_some_svalues(block, src, 3);
  EXPECT_EQ(counted_header(src[1].u.string)->ref, 3);
  free_some_svalues(block, 3);
  pop_n_elems(3);
  // After the transfer src no longer owns the string. The pop below releases it, so src must not
  // be freed as well.
  transfer_push_some_svalues(src, 3);  // the reference moves with the bits
  EXPECT_EQ(counted_header(sp[-1].u.string)->ref, 1);
  pop_n_elems(3);
  // Zero is a legal count, here on a stack this case has already emptied.
  pop_n_elems(0);
}

// After unlink_string_svalue the value holds a malloced string with no other holder, so its bytes
// may be changed in place. A copy is made when the storage is shared, constant or held more than
// once.
TEST_F(SvalueTest, UnlinkStringForEachStorageClass) {
  // A shared string: the variable gets its own copy, other holders keep theirs.
  svalue a{SV_STRING, STR_SHARED, {}};
  a.u.string = make_shared_string("hello");
  svalue b{};
  assign_svalue_no_free(&b, &a);
  unlink_string_svalue(&a);
  EXPECT_EQ(a.subtype, STR_MALLOC);
  a.u.string[1] = 'x';
  EXPECT_STREQ(a.u.string, "hxllo");
  EXPECT_STREQ(b.u.string, "hello");
  // The count was 2 while a and b shared the text. Moving a to its copy gave up one reference,
  // which leaves b with 1.
  EXPECT_EQ(counted_header(b.u.string)->ref, 1);
  // A malloced string with count 1 is changed in place.
  char *before = a.u.string;
  unlink_string_svalue(&a);
  EXPECT_EQ(a.u.string, before);
  // With a second holder it is copied.
  svalue c{};
  assign_svalue_no_free(&c, &a);
  unlink_string_svalue(&c);
  // The value passed in is the one that moves: c gets the new block and a keeps the old one, each
  // with count 1.
  EXPECT_NE(c.u.string, a.u.string);
  EXPECT_EQ(counted_header(a.u.string)->ref, 1);
  EXPECT_EQ(counted_header(c.u.string)->ref, 1);
  // A constant string becomes a malloced copy.
  svalue d{SV_STRING, STR_CONSTANT, {}};
  d.u.string = const_cast<char *>("const");
  unlink_string_svalue(&d);
  EXPECT_EQ(d.subtype, STR_MALLOC);
  EXPECT_STREQ(d.u.string, "const");
  // By now the four values own four separate strings, so each is released once.
  free_svalue(&a);
  free_svalue(&b);
  free_svalue(&c);
  free_svalue(&d);
}

// Runs every predicate against every sample. There is no mapping or object sample, so f_mapp and
// f_objectp are checked here for the answer 0 alone.
TEST_F(SvalueTest, TypePredicates) {
  struct {
    void (*efun)();
    uint16_t accepted;
  } preds[] = {
      {f_intp, SV_INT},     {f_stringp, SV_STRING}, {f_pointerp, SV_ARRAY}, {f_mapp, SV_MAPPING},
      {f_floatp, SV_FLOAT}, {f_bufferp, SV_BUFFER}, {f_classp, SV_CLASS},   {f_objectp, SV_OBJECT},
  };
  // A type without a case pushes nothing, and the predicate would then read whatever lies below. A
  // new entry in samples needs a case here too.
  auto push_sample = [](uint16_t type) {
    switch (type) {
      case SV_INT:
        push_number(3);
        break;
      case SV_STRING:
        share_and_push_string("p");
        break;
      case SV_ARRAY:
        push_refed_array(allocate_array(2));
        break;
      case SV_FLOAT:
        push_real(1.5f);
        break;
      case SV_BUFFER:
        push_refed_buffer(allocate_buffer(3));
        break;
      case SV_CLASS:
        push_refed_class(allocate_class_by_size(2));
        break;
    }
  };
  const uint16_t samples[] = {SV_INT, SV_STRING, SV_ARRAY, SV_FLOAT, SV_BUFFER, SV_CLASS};
  for (const auto &p : preds) {
    for (uint16_t t : samples) {
      push_sample(t);
      p.efun();
      // The predicate replaces its argument with an int, so one pop balances the sample that was
      // pushed.
      EXPECT_EQ(sp->type, SV_INT);
      EXPECT_EQ(sp->u.number, t == p.accepted ? 1 : 0)
          << type_name(p.accepted) << " of " << type_name(t);
      pop_stack();
    }
  }
}

// f_typeof swaps its argument for a shared string with the type's name, so one pop per call is
// enough.
TEST_F(SvalueTest, Typeof) {
  push_real(2.0f);
  f_typeof();
  EXPECT_EQ(sp->subtype, STR_SHARED);
  EXPECT_EQ(str_of(sp), "float");
  pop_stack();
  push_refed_array(allocate_array(1));
  f_typeof();
  EXPECT_EQ(str_of(sp), "array");
  pop_stack();
}

// The number is 0 in all three parts, so the answer can come from the subtype alone.
TEST_F(SvalueTest, UndefinedpTellsTheMarker) {
  push_undefined();
  f_undefinedp();
  EXPECT_EQ(sp->u.number, 1);
  pop_stack();
  push_number(0);
  f_undefinedp();
  EXPECT_EQ(sp->u.number, 0);
  pop_stack();
  svalue u = const0u;
  push_svalue(&u);  // copying the value keeps the marker
  f_undefinedp();
  EXPECT_EQ(sp->u.number, 1);
  pop_stack();
}

// The object starts with 3 references, one of them standing for var. Each place that turns a
// destructed object into 0 must also give its reference back, which the counts below track.
TEST_F(SvalueTest, DestructedObjectsReadAsZero) {
  fake_object ob{3, 0};
  svalue var{SV_OBJECT, 0, {}};
  var.u.ob = ob.as_object();
  EXPECT_FALSE(check_destructed_svalue(&var));
  ob.flags = OBJECT_FLAG_DESTRUCTED;
  push_object(ob.as_object());
  EXPECT_EQ(ob.ref, 4);
  // The push raised the count to 4. The predicate answers 0 for a destructed object and releases
  // the argument, back to 3.
  f_objectp();
  EXPECT_EQ(sp->u.number, 0);
  EXPECT_EQ(ob.ref, 3);
  pop_stack();
  EXPECT_TRUE(check_destructed_svalue(&var));
  EXPECT_EQ(var.type, SV_INT);
  EXPECT_EQ(var.u.number, 0);
  EXPECT_EQ(ob.ref, 2);
  // The whole stack at once.
  push_object(ob.as_object());
  push_number(5);
  push_object(ob.as_object());
  // Two pushes took the count from 2 to 4. Both slots become 0 in place, so the depth stays 3 and
  // the count returns to 2.
  remove_object_from_stack(ob.as_object());
  EXPECT_EQ(ob.ref, 2);
  EXPECT_EQ(sp->type, SV_INT);
  EXPECT_EQ(sp[-2].type, SV_INT);
  pop_3_elems();
  // An array's elements.
  array *a = allocate_array(3);
  a->item[1].type = SV_OBJECT;
  a->item[1].u.ob = ob.as_object();
  // The element was filled in by hand, so its reference has to be counted by hand. check_for_destr
  // gives it back when it clears the slot.
  ob.ref++;
  EXPECT_EQ(check_for_destr(a), a);
  EXPECT_EQ(a->item[1].type, SV_INT);
  EXPECT_EQ(ob.ref, 2);
  free_array(a);
}

// The answer is the kind with flags ored in: 0x10 when arguments are bound and 0x20 when the owner
// is destructed. For example 3 gives 0x13, 5 gives 0x25, and 0x45 with both gives 0x75.
TEST_F(SvalueTest, FunctionpReportsKindAndFlags) {
  // Laid over funp through a cast, so the order and size of these fields must match the start of
  // the real record.
  struct fake_funp {
    uint16_t ref, kind;
    object *owner;
    array *args;
  };
  fake_object owner{5, 0};
  array *args = allocate_array(1);
  struct {
    uint16_t kind;
    bool bound, destructed;
    int expect;
  } cases[] = {
      {0x42, false, false, 0x42},
      {3, true, false, 0x13},
      {5, false, true, 0x25},
      {0x45, true, true, 0x75},
  };
  for (const auto &c : cases) {
    // Starting at 3 keeps the count from reaching 0, where this local record would be freed as if
    // it were allocated. The push adds one and the efun takes it back.
    fake_funp f{3, c.kind, owner.as_object(), c.bound ? args : nullptr};
    owner.flags = c.destructed ? OBJECT_FLAG_DESTRUCTED : 0;
    svalue v{SV_FUNCTION, 0, {}};
    v.u.fp = reinterpret_cast<funp *>(&f);
    push_svalue(&v);
    f_functionp();
    EXPECT_EQ(sp->u.number, c.expect);
    EXPECT_EQ(f.ref, 3);
    pop_stack();
  }
  push_number(1);
  f_functionp();
  EXPECT_EQ(sp->u.number, 0);
  pop_stack();
  free_array(args);
}

// The index lies below the container's lvalue. Counting from the end uses size - i: in "abc" <1 is
// 3 - 1 = 2, <3 is 0, and <0 is 3, which is out of bounds.
TEST_F(SvalueTest, IndexedLvaluesOnStrings) {
  svalue var{SV_STRING, STR_SHARED, {}};
  var.u.string = make_shared_string("abc");
  svalue other{};
  assign_svalue_no_free(&other, &var);
  struct {
    int index;
    int reverse;
    int at;  // -1: out of bounds
  } cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 0, -1}, {-1, 0, -1}, {1, 1, 2}, {3, 1, 0}, {0, 1, -1}};
  for (const auto &c : cases) {
    push_number(c.index);
    // The lvalue slot is built by hand, so room for it must be checked by hand before sp moves.
    check_stack(1);
    ++sp;
    sp->type = SV_LVALUE;
    sp->u.lvalue = &var;
    std::string err = error_of([&] { push_indexed_lvalue(c.reverse); });
    if (c.at < 0) {
      EXPECT_EQ(err, "*Index out of bounds in string index lvalue.\n") << c.index;
      pop_2_elems();
      continue;
    }
    ASSERT_EQ(err, "");
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(sp->u.lvalue, &global_lvalue_byte);
    EXPECT_EQ(global_lvalue_byte.subtype, LVALUE_BYTE_STRING);
    EXPECT_EQ(global_lvalue_byte.u.lvalue_byte,
              reinterpret_cast<unsigned char *>(var.u.string + c.at));
    // The lvalue slot owns no reference, so moving sp down is enough to drop it.
    sp--;
  }
  *global_lvalue_byte.u.lvalue_byte = 'x';
  EXPECT_STREQ(other.u.string, "abc");  // other holders are untouched
  EXPECT_EQ(var.subtype, STR_MALLOC);
  free_svalue(&var);
  free_svalue(&other);
}

// plain pushes the container itself instead of an lvalue to it. The two paths word the array error
// differently, one with a full stop and one without, and the strings here keep that difference.
TEST_F(SvalueTest, IndexedLvalueErrors) {
  array *arr = allocate_array(2);
  svalue avar{SV_ARRAY, 0, {}};
  avar.u.arr = arr;
  buffer *buf = allocate_buffer(2);
  svalue bvar{SV_BUFFER, 0, {}};
  bvar.u.buf = buf;
  svalue zero = const0;
  svalue fl{SV_FLOAT, 0, {}};
  svalue svar{SV_STRING, STR_SHARED, {}};
  svar.u.string = make_shared_string("ab");
  struct {
    svalue *container;
    bool plain;
    svalue index;
    const char *message;
    int reverse = 0;  // x[<i]
  } cases[] = {
      {&avar, false, make_int(2), "*Array index out of bounds\n"},
      {&avar, true, make_int(2), "*Array index out of bounds.\n"},
      {&avar, false, make_int(-1), "*Array index out of bounds\n"},
      {&bvar, false, make_int(2), "*Buffer index out of bounds.\n"},
      {&bvar, true, make_int(5), "*Buffer index out of bounds.\n"},
      {&zero, false, make_int(0), "*Value being indexed is zero.\n"},
      {&fl, false, make_int(0), "*Cannot index value of type 'float'.\n"},
      {&avar, false, fl, "*Illegal type of index\n"},
      // size - i must not overflow.
      {&avar, false, make_int(INT32_MIN), "*Array index out of bounds\n", 1},
      {&avar, true, make_int(INT32_MIN), "*Array index out of bounds.\n", 1},
      {&avar, false, make_int(INT32_MAX), "*Array index out of bounds\n", 1},
      {&bvar, false, make_int(INT32_MIN), "*Buffer index out of bounds.\n", 1},
      {&svar, false, make_int(INT32_MIN), "*Index out of bounds in string index lvalue.\n", 1},
  };
  for (const auto &c : cases) {
    push_svalue(&c.index);
    if (c.plain) {
      push_svalue(c.container);
    } else {
      check_stack(1);
      ++sp;
      sp->type = SV_LVALUE;
      sp->u.lvalue = c.container;
    }
    EXPECT_EQ(error_of([&] { push_indexed_lvalue(c.reverse); }), c.message);
    pop_2_elems();
  }
  free_svalue(&svar);
  svalue str = {SV_STRING, STR_CONSTANT, {}};
  str.u.string = const_cast<char *>("abc");
  // Index 0 is within "abc", so the error is about the container: a string pushed as a value has
  // no variable behind it to write to.
  push_number(0);
  push_svalue(&str);
  EXPECT_EQ(error_of([] { push_indexed_lvalue(0); }),
            "*Illegal to make char lvalue from assigned string\n");
  pop_2_elems();

  // Valid element lvalues.
  push_number(1);
  ++sp;
  sp->type = SV_LVALUE;
  sp->u.lvalue = &avar;
  push_indexed_lvalue(0);
  EXPECT_EQ(sp->u.lvalue, &arr->item[1]);
  sp--;
  push_number(1);
  push_svalue(&avar);  // plain value: the stack's reference is given up
  // avar still holds the array after the call drops the stack's reference. Without that second
  // holder the returned pointer would outlive its array.
  EXPECT_EQ(arr->ref, 2);
  push_indexed_lvalue(1);
  EXPECT_EQ(sp->u.lvalue, &arr->item[1]);
  EXPECT_EQ(arr->ref, 1);
  sp--;
  push_number(0);
  ++sp;
  sp->type = SV_LVALUE;
  sp->u.lvalue = &bvar;
  push_indexed_lvalue(0);
  EXPECT_EQ(global_lvalue_byte.subtype, LVALUE_BYTE_BUFFER);
  EXPECT_EQ(global_lvalue_byte.u.lvalue_byte, &buf->item[0]);
  sp--;
  free_svalue(&avar);
  free_svalue(&bvar);
}

// The operands are pushed as first index, second index, container. The range is stored half open,
// with index2 one past the last element, so 0..4 becomes 0 and 5.
TEST_F(SvalueTest, RangeLvalues) {
  array *arr = allocate_array(5);
  svalue avar{SV_ARRAY, 0, {}};
  avar.u.arr = arr;
  // With size 5 the first index may be 0 to 5 and the second -1 to 4. An end before the start is
  // accepted, as 5..0 gives 5 and 1. Flags 0x11 count both from the end: 5 - 1 = 4 starts the
  // range, and 5 - 1 + 1 = 5 ends it.
  struct {
    svalue first, second;
    int flags;
    const char *message;  // null: legal
    int s, e;
  } cases[] = {
      {make_int(2), make_int(1), 0, nullptr, 2, 2},  // empty range at 2
      {make_int(0), make_int(4), 0, nullptr, 0, 5},
      {make_int(0), make_int(5), 0,
       "*The 2nd index to range lvalue must be >= -1 and < sizeof(indexed value)\n", 0, 0},
      {make_int(0), make_int(-1), 0, nullptr, 0, 0},
      {make_int(0), make_int(-2), 0,
       "*The 2nd index to range lvalue must be >= -1 and < sizeof(indexed value)\n", 0, 0},
      {make_int(1), make_int(1), 0x11, nullptr, 4, 5},  // a[<1..<1]
      {make_int(5), make_int(0), 0, nullptr, 5, 1},
      {make_int(6), make_int(0), 0,
       "*The 1st index to range lvalue must be >= 0 and <= sizeof(indexed value)\n", 0, 0},
      {make_int(0), svalue{SV_FLOAT, 0, {}}, 0, "*Illegal 2nd index type to range lvalue\n", 0, 0},
      {svalue{SV_FLOAT, 0, {}}, make_int(0), 0, "*Illegal 1st index type to range lvalue\n", 0, 0},
  };
  for (const auto &c : cases) {
    push_svalue(&c.first);
    push_svalue(&c.second);
    ++sp;
    sp->type = SV_LVALUE;
    sp->u.lvalue = &avar;
    std::string err = error_of([&] { push_lvalue_range(c.flags); });
    if (c.message) {
      EXPECT_EQ(err, c.message);
      pop_3_elems();
      continue;
    }
    ASSERT_EQ(err, "");
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(sp->u.lvalue, &global_lvalue_range_sv);
    EXPECT_EQ(global_lvalue_range.index1, c.s);
    EXPECT_EQ(global_lvalue_range.index2, c.e);
    EXPECT_EQ(global_lvalue_range.size, 5);
    EXPECT_EQ(global_lvalue_range.owner, &avar);
    sp--;
  }
  push_number(0);
  push_number(0);
  // The third zero sits where the container's lvalue belongs, which is what triggers the error.
  push_number(0);
  EXPECT_EQ(error_of([] { push_lvalue_range(0); }), "*Range lvalue on illegal type\n");
  pop_3_elems();
  // A string container is made writable first.
  svalue svar{SV_STRING, STR_SHARED, {}};
  svar.u.string = make_shared_string("text");
  push_number(1);
  push_number(2);
  ++sp;
  sp->type = SV_LVALUE;
  sp->u.lvalue = &svar;
  push_lvalue_range(0);
  EXPECT_EQ(svar.subtype, STR_MALLOC);
  EXPECT_EQ(global_lvalue_range.size, 4);
  sp--;
  free_svalue(&svar);
  free_svalue(&avar);
}

// A count that reaches REF_PERMANENT stays there in both directions, and unref_record answers
// false so that nobody frees the record.
TEST_F(SvalueTest, RecordCountsSaturateInsteadOfWrapping) {
  array *a = allocate_array(1);
  a->ref = REF_PERMANENT - 1;
  ref_record(a);
  EXPECT_EQ(a->ref, REF_PERMANENT);
  ref_record(a);
  EXPECT_EQ(a->ref, REF_PERMANENT);
  EXPECT_FALSE(unref_record(a));
  EXPECT_EQ(a->ref, REF_PERMANENT);
  // A permanent array would not be released, so the count is set back to 1 first.
  a->ref = 1;
  free_array(a);
}

TEST_F(SvalueTest, ErrorHandlerSlotRunsItsRoutine) {
  // Static because a lambda used as a plain function pointer cannot capture a local. It keeps its
  // value between runs, hence the reset.
  static int ran;
  ran = 0;
  check_stack(1);
  ++sp;
  sp->type = SV_ERROR_HANDLER;
  sp->u.error_handler = [] { ran++; };
  pop_stack();
  EXPECT_EQ(ran, 1);
}

}  // namespace

namespace {
// Indexing with a missing key creates its entry and yields the address of the value, so the
// assignment through place lands in the mapping.
TEST_F(SvalueTest, IndexedLvalueOnAMappingInsertsTheKey) {
  mapping *m = allocate_mapping(4);
  svalue mvar{SV_MAPPING, 0, {}};
  mvar.u.map = m;
  push_constant_string("key");
  ++sp;
  sp->type = SV_LVALUE;
  sp->u.lvalue = &mvar;
  push_indexed_lvalue(0);
  EXPECT_EQ(depth(), 1);
  ASSERT_EQ(sp->type, SV_LVALUE);
  svalue *place = sp->u.lvalue;
  sp--;
  *place = make_int(42);
  svalue key = SH("key");
  EXPECT_EQ(find_in_mapping(m, &key)->u.number, 42);
  EXPECT_EQ(m->count, 1);
  free_svalue(&key);
  // A plain mapping value: the stack's reference is given up.
  push_number(7);
  push_svalue(&mvar);
  EXPECT_EQ(m->ref, 2);
  push_indexed_lvalue(0);
  // mvar keeps the mapping alive after the stack's reference is gone, so the new lvalue still
  // points into live storage.
  EXPECT_EQ(m->ref, 1);
  sp--;
  // [<n] on a mapping is an ordinary index error.
  push_number(1);
  ++sp;
  sp->type = SV_LVALUE;
  sp->u.lvalue = &mvar;
  EXPECT_EQ(error_of([] { push_indexed_lvalue(1); }), "*Cannot index value of type 'mapping'.\n");
  pop_2_elems();
  free_svalue(&mvar);
}
}  // namespace

namespace {
// For counted strings 0 means permanent, so it must be treated as shared and never as free to
// change. The old block keeps its 0 and is not released by the unlink.
TEST_F(SvalueTest, PermanentMallocedStringIsCopiedBeforeAWrite) {
  svalue v = S("everyone's");
  counted_header(v.u.string)->ref = 0;  // as after 65536 references
  char *old = v.u.string;
  unlink_string_svalue(&v);
  EXPECT_NE(v.u.string, old);
  EXPECT_EQ(counted_header(v.u.string)->ref, 1);
  EXPECT_EQ(counted_header(old)->ref, 0);
  EXPECT_STREQ(v.u.string, "everyone's");
  // Settle the permanent block by hand so the fixture's balance holds.
  num_distinct_strings--;
  // The statistics read the size from the old header, so they are settled before pool_free gives
  // the block back.
  bytes_distinct_strings -= counted_header(old)->size + 1;
  overhead_bytes -= 4;
  pool_free(counted_header(old), sizeof(string_header) + std::strlen(old) + 1);
  free_svalue(&v);  // the copy carries the reference the value had
}
}  // namespace
