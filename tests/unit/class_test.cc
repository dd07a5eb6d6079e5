/*
 * Checks how class values get their members, either zeroed or moved off the interpreter stack, and
 * how shared references to one record are counted.
 */
#include "values/class.h"

#include <gtest/gtest.h>

#include "values_test_support.h"

namespace {

class ClassTest : public ValuesTest {};

TEST_F(ClassTest, MembersAreZeroOrTakenFromTheStack) {
  class_value *c = allocate_class_by_size(3);
  EXPECT_EQ(c->ref, 1);
  EXPECT_EQ(c->size, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(show(&c->item[i]), "0");
  free_class(c);

  // The first value pushed becomes item 0, and the stack must be empty afterwards because the
  // record takes over all three values.
  push_number(1);
  share_and_push_string("second");
  push_refed_array(A({I(3)}));
  class_value *d = allocate_class_from_stack(3);
  EXPECT_EQ(depth(), 0);
  EXPECT_EQ(show(&d->item[0]), "1");
  EXPECT_EQ(show(&d->item[1]), "\"second\"");
  EXPECT_EQ(show(&d->item[2]), "({ 3 })");
  EXPECT_EQ(counted_header(d->item[1].u.string)->ref, 1);  // moved, not copied
  // Copies share the record; the last release frees the members.
  push_class(d);
  EXPECT_EQ(d->ref, 2);
  pop_stack();
  EXPECT_EQ(d->ref, 1);
  // The svalue is built by hand around the one remaining reference, so freeing it releases the
  // record.
  svalue v{SV_CLASS, 0, {}};
  v.u.cls = d;
  free_svalue(&v);  // the fixture checks that the string and array went too
}

}  // namespace

#include "compiler/program.h"
#include "interpreter/eoperators.h"

namespace {
TEST_F(ClassTest, AllocateFromTheDeclaration) {
  class_def decl{};
  decl.size = 2;
  class_value *c = allocate_class(&decl, 0);
  EXPECT_EQ(c->size, 2);
  EXPECT_EQ(show(&c->item[1]), "0");
  free_class(c);
  // The second argument selects the source of the members: 0 zeroes them, 1 takes as many as the
  // declaration's size from the stack.
  push_number(5);
  push_number(6);
  c = allocate_class(&decl, 1);
  EXPECT_EQ(depth(), 0);
  EXPECT_EQ(show(&c->item[0]), "5");
  EXPECT_EQ(show(&c->item[1]), "6");
  free_class(c);
}
}  // namespace
