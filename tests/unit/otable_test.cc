// The object name table and the AVL tree behind user ids, on bare records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interpreter/interpret.h"
#include "objects/avltree.h"
#include "objects/object.h"
#include "objects/otable.h"
#include "objects/uids.h"
#include "values/stralloc.h"

namespace {

// Checks three lookup structures with no interpreter running: the hash table of object names
// together with the chains of living names, the balanced tree, and the uid records. A bare_object
// is a zeroed object with just a reference count and a name, and the name's bytes belong to the
// string beside it, so the two must stay together. The tables are shared by the whole process and
// hold pointers to the tests' local objects. Object table tests therefore begin with init_otable,
// which starts an empty table, and the living name test takes its objects out before they go.
struct bare_object {
  object ob{};
  std::string name;
  explicit bare_object(const char *n) : name(n) {
    ob.ref = 1;
    ob.name = name.data();
  }
};

TEST(ObjectTableTest, SizeIsThePowerOfTwoAtLeastTheConfiguredOne) {
  // Sizes round up to a power of two, so 1025 becomes 2048 while 1024 stays. Zero and negative
  // settings give one bucket.
  struct row {
    int configured, size;
  } rows[] = {{1000, 1024}, {1024, 1024}, {1025, 2048}, {1, 1}, {0, 1}, {-5, 1}, {3, 4}};
  for (const row &r : rows) {
    init_otable(r.configured);
    EXPECT_EQ(otable_size, r.size) << r.configured;
    // For a power of two, size minus one has all its low bits set (1024 gives 1023), which makes
    // it usable as a bit mask.
    EXPECT_EQ(otable_size_minus_one, r.size - 1) << r.configured;
  }
}

TEST(ObjectTableTest, LookupsWorkInEveryTableSize) {
  // One or two buckets force the 40 names into long chains; 1000 becomes 1024 buckets and spreads
  // them.
  for (int configured : {1, 2, 1000}) {
    init_otable(configured);
    std::vector<bare_object> obs;
    // The reserve keeps the records from moving. A move would leave ob.name pointing into the old
    // record's string, because short names are stored inside the string itself.
    obs.reserve(40);
    for (int i = 0; i < 40; ++i) obs.emplace_back(("room/r" + std::to_string(i)).c_str());
    for (auto &b : obs) enter_object_hash(&b.ob);
    EXPECT_EQ(objs_in_table, 40);
    for (auto &b : obs) EXPECT_EQ(lookup_object_hash(b.name.c_str()), &b.ob) << configured;
    EXPECT_EQ(lookup_object_hash("room/r40"), nullptr);
    // Each removal leaves the others findable.
    for (size_t i = 0; i < obs.size(); i += 2) remove_object_hash(&obs[i].ob);
    for (size_t i = 0; i < obs.size(); ++i)
      EXPECT_EQ(find_obj_n(obs[i].name.c_str()), i % 2 ? &obs[i].ob : nullptr);
    EXPECT_EQ(objs_in_table, 20);
  }
}

TEST(ObjectTableTest, FoundEntryMovesToTheFrontOfItsChain) {
  // With one bucket all three objects share a chain, and obj_table[0] is its head.
  init_otable(1);
  bare_object a("a"), b("b"), c("c");
  enter_object_hash(&a.ob);
  enter_object_hash(&b.ob);
  enter_object_hash(&c.ob);
  ASSERT_EQ(obj_table[0], &c.ob);
  EXPECT_EQ(find_obj_n("a"), &a.ob);
  EXPECT_EQ(obj_table[0], &a.ob);
  // Entering puts an object in front, giving c, b, a. Finding a unlinks it from the end and leaves
  // a, c, b.
  EXPECT_EQ(a.ob.next_hash, &c.ob);
  EXPECT_EQ(c.ob.next_hash, &b.ob);
}

TEST(ObjectTableTest, NewestOfTwoSameNamesIsFoundAndOldOneRemovedWhileNewBlanked) {
  init_otable(16);
  bare_object old_master("secure/master"), fresh("secure/master");
  enter_object_hash(&old_master.ob);
  enter_object_hash(&fresh.ob);
  EXPECT_EQ(lookup_object_hash("secure/master"), &fresh.ob);
  // The way a replaced master leaves the table.
  char empty[1] = {0};
  char *name = fresh.ob.name;
  // The newer entry stands in front under the same name. While it is blanked, old_master alone
  // carries the name, so the removal cannot take the wrong one. The saved pointer must be put back
  // before the next lookup.
  fresh.ob.name = empty;
  remove_object_hash(&old_master.ob);
  fresh.ob.name = name;
  EXPECT_EQ(lookup_object_hash("secure/master"), &fresh.ob);
  EXPECT_EQ(objs_in_table, 1);
}

TEST(ObjectTableTest, AppendedEntryIsFoundOnlyAfterTheOthers) {
  init_otable(1);
  bare_object stub("std/room"), real("std/room");
  enter_object_hash(&real.ob);
  // Had the stub been entered the usual way it would be in front, as the later of the two, and
  // would hide the real object.
  enter_object_hash_at_end(&stub.ob);
  EXPECT_EQ(find_obj_n("std/room"), &real.ob);
}

TEST(ObjectTableTest, StatusTexts) {
  init_otable(1000);
  bare_object a("x");
  enter_object_hash(&a.ob);
  std::string brief;
  // The setting of 1000 gives 1024 buckets counted at 4 bytes, so 4096; adding 88 gives 4184,
  // which is both the return value and the second number in the text.
  EXPECT_EQ(show_otable_status(brief, 0), 1024 * 4 + 88);
  EXPECT_EQ(brief, "Obj table overhead:\t\t    4096     4184\n");
  std::string verbose;
  show_otable_status(verbose, 1);
  EXPECT_EQ(verbose.rfind("Object name hash table status:\n"
                          "------------------------------\n"
                          "Average hash chain length:             0.00\n",
                          0),
            0u)
      << verbose;
}

TEST(LivingNameTest, LookupRulesMoveToFrontAndStatus) {
  bare_object a("npc#1"), b("npc#2"), plain("rock#3"), hidden("thief#4");
  // The pebble object is left without O_ENABLE_COMMANDS, so its name is registered but a lookup
  // must still refuse it.
  a.ob.flags = b.ob.flags = hidden.ob.flags = O_ENABLE_COMMANDS;
  hidden.ob.flags |= O_HIDDEN;
  set_living_name(&a.ob, "orc");
  set_living_name(&b.ob, "orc");
  set_living_name(&plain.ob, "pebble");
  set_living_name(&hidden.ob, "thief");
  // The newest of a name is in front; a lookup keeps the winner there.
  EXPECT_EQ(find_living_object("orc", 0), &b.ob);
  EXPECT_EQ(find_living_object("orc", 0), &b.ob);
  // Not living, only users, hidden without a master, no name at all.
  EXPECT_EQ(find_living_object("pebble", 0), nullptr);
  EXPECT_EQ(find_living_object("orc", 1), nullptr);
  EXPECT_EQ(find_living_object("thief", 0), nullptr);
  EXPECT_EQ(find_living_object(nullptr, 0), nullptr);
  a.ob.flags |= O_ONCE_INTERACTIVE;
  // The orc chain has b in front, but b lacks O_ONCE_INTERACTIVE, so a search for users passes
  // over it and brings a forward. The plain lookup after it then gives a as well.
  EXPECT_EQ(find_living_object("orc", 1), &a.ob);
  EXPECT_EQ(find_living_object("orc", 0), &a.ob);  // moved to the front
  // Renaming leaves the object under the new name only.
  set_living_name(&b.ob, "ogre");
  EXPECT_EQ(find_living_object("ogre", 0), &b.ob);
  remove_living_name(&a.ob);
  EXPECT_EQ(find_living_object("orc", 0), nullptr);
  EXPECT_EQ(a.ob.living_name, nullptr);
  std::string out;
  EXPECT_EQ(stat_living_objects(out), static_cast<int>(LIVING_HASH_SIZE * sizeof(object *)));
  EXPECT_EQ(
      out.rfind("Hash table of living objects:\n-----------------------------\n3 living named "
                "objects, average search length: ",
                0),
      0u)
      << out;
  // The chains still point at these locals, so they have to leave before the test returns; a has
  // left already.
  for (bare_object *o : {&b, &plain, &hidden}) remove_living_name(&o->ob);
}

int int_cmp(const void *a, const void *b) {
  // Comparing instead of subtracting avoids overflow for values far apart.
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return x < y ? -1 : x > y;
}

void collect(void *data, void *arg) {
  static_cast<std::vector<int> *>(arg)->push_back(*static_cast<int *>(data));
}

TEST(AvlTreeTest, AddSearchDeleteKeepOrderAndBalance) {
  tree *root;
  tree_init(&root);
  std::vector<int> values(200);
  // 37 and 200 have no common factor, so each value from 0 to 199 comes up exactly once, in mixed
  // order: 0, 37, 74, 111, 148, 185, 22.
  for (int i = 0; i < 200; ++i) values[static_cast<size_t>(i)] = (i * 37) % 200;
  // The tree is handed the addresses of the vector's elements, so the vector must not grow while
  // the tree is in use.
  for (int &v : values) tree_add(&root, int_cmp, &v);
  // An AVL tree of 200 nodes is at most 1.44 log2(200) high.
  EXPECT_LE(root->height, 11);
  for (int k = 0; k < 200; ++k) {
    void *found = tree_srch(root, int_cmp, &k);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*static_cast<int *>(found), k);
  }
  for (int k = 0; k < 200; k += 2) EXPECT_TRUE(tree_delete(&root, int_cmp, &k));
  int absent = 4;
  EXPECT_FALSE(tree_delete(&root, int_cmp, &absent));
  EXPECT_EQ(tree_srch(root, int_cmp, &absent), nullptr);
  std::vector<int> in_order;
  tree_trav(root, collect, &in_order);
  ASSERT_EQ(in_order.size(), 100u);
  for (size_t i = 0; i < in_order.size(); ++i) EXPECT_EQ(in_order[i], static_cast<int>(2 * i + 1));
  // For the 100 nodes left, 1.44 log2(100) is about 9.6, so deleting has to rebalance too.
  EXPECT_LE(root->height, 9);
  tree_mung(&root);
  EXPECT_EQ(root, nullptr);
}

TEST(UidTest, OneRecordPerNameAndRootRenamedInPlace) {
  init_uids();
  userid *a = add_uid("wizard");
  // Building the name at run time puts it at another address than the literal, so a match must
  // come from the characters.
  std::string other = "wiz";
  other += "ard";
  EXPECT_EQ(add_uid(other.c_str()), a);
  EXPECT_NE(add_uid("player"), a);
  userid *root = set_root_uid("Root");
  EXPECT_STREQ(root->name, "Root");
  EXPECT_EQ(add_uid("Root"), root);
  // A second call renames the same record.
  EXPECT_EQ(set_root_uid("Admin"), root);
  EXPECT_STREQ(root->name, "Admin");
  // The renamed record must also be found under its new name, not merely show it.
  EXPECT_EQ(add_uid("Admin"), root);
}

}  // namespace
