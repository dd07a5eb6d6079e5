// Destructing objects without programs: shadow chains, the object list and
// table, living names, and freeing at the last reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "interpreter/interpret.h"
#include "base/xalloc.h"
#include "objects/backend.h"
#include "objects/object.h"
#include "objects/otable.h"
#include "objects/simulate.h"
#include "values/svalue.h"

namespace {

// Builds an object by hand, without a program. The memory is zeroed so that the links, flags and
// counters not set here read as null or clear. The object then goes to the head of obj_list and
// into the name table, the two places the tests expect destruct_object to take it out of.
object *make_object(const char *name) {
  auto *ob = static_cast<object *>(xalloc(sizeof(object)));
  std::memset(static_cast<void *>(ob), 0, sizeof(object));
  // This is the reference remove_destructed_objects gives up: an object with one more from
  // ref_record still counts 1 after the sweep.
  ob->ref = 1;
  size_t n = std::strlen(name) + 1;
  ob->name = static_cast<char *>(xalloc(n));
  std::memcpy(ob->name, name, n);
  ob->variables = static_cast<svalue *>(xalloc(sizeof(svalue)));
  ob->variables[0] = const0u;
  ob->next_all = obj_list;
  obj_list = ob;
  enter_object_hash(ob);
  return ob;
}

// Sets both ends of the link, since destructing walks it either way: shadowed on the victim points
// up the chain, shadowing on the shadower points down towards the base.
void shadow(object *shadower, object *victim) {
  victim->shadowed = shadower;
  shadower->shadowing = victim;
}

bool in_obj_list(object *ob) {
  for (object *o = obj_list; o; o = o->next_all)
    if (o == ob) return true;
  return false;
}

class DestructTest : public testing::Test {
 protected:
  // The list, table and special objects are globals, so each test starts from an empty world in
  // which none of its objects is the master or simul_efun object.
  void SetUp() override {
    init_otable(64);
    obj_list = nullptr;
    master_ob = simul_efun_ob = nullptr;
  }
  void TearDown() override {
    for (object *ob = obj_list; ob;) {
      // The successor is read first because destructing takes ob off this list and reuses next_all
      // for the destruct list.
      object *next = ob->next_all;
      destruct_object(ob);
      ob = next;
    }
    // Destructed objects only wait on obj_list_destruct until this sweep drops their list
    // reference.
    remove_destructed_objects();
    EXPECT_EQ(obj_list_destruct, nullptr);
  }
};

TEST_F(DestructTest, DestructingTheBaseDestructsEveryShadow) {
  object *base = make_object("base"), *s1 = make_object("s1"), *s2 = make_object("s2");
  // The chain is base, then s1, then s2 on top; only its bottom end is destructed, yet all three
  // must go.
  shadow(s1, base);
  shadow(s2, s1);
  destruct_object(base);
  for (object *ob : {base, s1, s2}) {
    EXPECT_TRUE(ob->flags & O_DESTRUCTED) << ob->name;
    EXPECT_FALSE(in_obj_list(ob)) << ob->name;
    EXPECT_EQ(ob->shadowing, nullptr);
    EXPECT_EQ(ob->shadowed, nullptr);
  }
  EXPECT_EQ(find_obj_n("base"), nullptr);
  EXPECT_EQ(find_obj_n("s2"), nullptr);
}

TEST_F(DestructTest, DestructingAShadowJoinsItsNeighbours) {
  object *base = make_object("base"), *s1 = make_object("s1"), *s2 = make_object("s2");
  shadow(s1, base);
  shadow(s2, s1);
  // Taking out the middle of the chain must leave base and s2 linked to each other in both
  // directions.
  destruct_object(s1);
  EXPECT_TRUE(s1->flags & O_DESTRUCTED);
  EXPECT_FALSE(base->flags & O_DESTRUCTED);
  EXPECT_FALSE(s2->flags & O_DESTRUCTED);
  EXPECT_EQ(base->shadowed, s2);
  EXPECT_EQ(s2->shadowing, base);
  EXPECT_EQ(find_obj_n("base"), base);
}

TEST_F(DestructTest, DestructedObjectLosesNameEnvironmentAndLivingNameAndStaysUntilFreed) {
  object *room = make_object("room"), *item = make_object("item");
  item->super = room;
  room->contains = item;
  item->flags |= O_ENABLE_COMMANDS;
  set_heart_beat(item, 1);
  // Counted after item's heart beat is on, so destructing must lower it by exactly one.
  int beating = num_hb_objs;
  set_living_name(item, "item");
  // A value on the stack holds a reference, which destructing replaces by 0.
  push_object(item);
  destruct_object(item);
  EXPECT_EQ(sp->type, SV_INT);
  EXPECT_EQ(sp->u.number, 0);
  pop_stack();
  EXPECT_EQ(room->contains, nullptr);
  EXPECT_EQ(item->super, nullptr);
  EXPECT_EQ(item->living_name, nullptr);
  EXPECT_EQ(find_living_object("item", 0), nullptr);
  EXPECT_EQ(item->flags & (O_ENABLE_COMMANDS | O_HEART_BEAT), 0);
  EXPECT_EQ(num_hb_objs, beating - 1);
  EXPECT_EQ(obj_list_destruct, item);
  // Destructing twice does nothing.
  destruct_object(item);
  EXPECT_EQ(obj_list_destruct, item);
  // Had the second call put item at the head of the list again, next_all would point at item
  // itself.
  EXPECT_EQ(item->next_all, nullptr);
}

TEST_F(DestructTest, ObjectHeldElsewhereOutlivesTheDestructList) {
  object *ob = make_object("held");
  ref_record(ob);  // as a variable somewhere would
  destruct_object(ob);
  remove_destructed_objects();
  EXPECT_EQ(obj_list_destruct, nullptr);
  // Two references before the sweep, the creator's and the one added above, leave one.
  EXPECT_EQ(ob->ref, 1);
  EXPECT_TRUE(ob->flags & O_DESTRUCTED);
  free_object(ob, "test");  // the last reference frees the record
}

TEST(ObjectNameTest, StripAndCheck) {
  struct row {
    const char *in;
    bool ok;
    const char *out;
  } rows[] = {
      {"/std/room.c", true, "std/room"},
      {"std/room", true, "std/room"},
      {"//std/room", false, nullptr},
      {"/a.c.c", true, "a"},
      {"/x.c", true, "x"},
      {"/.c", true, ".c"},
      {"/a//b", false, nullptr},
      {"a.cc", true, "a.cc"},
  };
  for (const row &r : rows) {
    // Large enough for every row, so a refusal here comes from the form of the name and not from
    // its length.
    char buf[200];
    EXPECT_EQ(strip_name(r.in, buf, sizeof buf), r.ok) << r.in;
    if (r.ok) {
      EXPECT_STREQ(buf, r.out) << r.in;
    }
  }
  // A name that does not fit is refused, not cut to another file's name;
  // the ".c" suffix does not count against the room.
  char small[5];
  // Five bytes hold four characters and the terminator: eight characters are refused, while
  // "/abcd.c" shrinks to "abcd" and just fits.
  EXPECT_FALSE(strip_name("/abcdefgh", small, sizeof small));
  ASSERT_TRUE(strip_name("/abcd.c", small, sizeof small));
  EXPECT_STREQ(small, "abcd");
  EXPECT_STREQ(check_name("//x/y"), nullptr);
  // Unlike strip_name, check_name keeps the ".c" and drops just the leading slash.
  EXPECT_STREQ(check_name("/x/y.c"), "x/y.c");
}

TEST(ObjectNameTest, CloneNamesCountUp) {
  init_otable(16);
  // The counter is global and may already have moved, so the expected names are built relative to
  // it.
  int before = clone_counter;
  char *a = make_new_name("std/thing");
  char *b = make_new_name("std/thing");
  EXPECT_EQ(std::string(a), "std/thing#" + std::to_string(before));
  EXPECT_EQ(std::string(b), "std/thing#" + std::to_string(before + 1));
  // A number whose name an object (a virtual one) already holds is skipped.
  std::string taken = "std/thing#" + std::to_string(before + 2);
  // The holder lives on the stack and borrows its name from taken, so it must leave the table
  // before either goes out of scope.
  object holder{};
  holder.name = taken.data();
  enter_object_hash(&holder);
  char *c = make_new_name("std/thing");
  EXPECT_EQ(std::string(c), "std/thing#" + std::to_string(before + 3));
  remove_object_hash(&holder);
  std::free(a);
  std::free(b);
  std::free(c);
}

}  // namespace
