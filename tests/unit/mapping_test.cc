#include "values/mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "values_test_support.h"

namespace {

// Every mapping, node and string a test makes must be gone at its end.
class MappingTest : public ValuesTest {
 protected:
  void SetUp() override {
    ValuesTest::SetUp();
    saved_max_ = max_mapping_size;
    max_mapping_size = 1000000;
    mappings_ = num_mappings;
    nodes_ = total_mapping_nodes;
    bytes_ = total_mapping_size;
  }
  void TearDown() override {
    max_mapping_size = saved_max_;
    mapping_alloc_countdown = 0;
    EXPECT_EQ(mappings_, num_mappings) << "mappings leaked or lost";
    EXPECT_EQ(nodes_, total_mapping_nodes);
    EXPECT_EQ(bytes_, total_mapping_size);
    ValuesTest::TearDown();
  }

 private:
  int saved_max_ = 0, mappings_ = 0, nodes_ = 0;
  int64_t bytes_ = 0;
};

svalue make_float(float f) {
  svalue v{};
  v.type = SV_FLOAT;
  v.u.real = f;
  return v;
}
svalue make_malloced(const char *text) {
  svalue v{};
  v.type = SV_STRING;
  v.subtype = STR_MALLOC;
  v.u.string = int_string_copy(text);
  return v;
}
svalue make_shared(const char *text) {
  svalue v{};
  v.type = SV_STRING;
  v.subtype = STR_SHARED;
  v.u.string = make_shared_string(text);
  return v;
}
svalue make_constant(const char *text) {
  svalue v{};
  v.type = SV_STRING;
  v.subtype = STR_CONSTANT;
  v.u.string = const_cast<char *>(text);
  return v;
}

// m[key] = value; both are taken over (the key's own reference is dropped
// after the node has taken one).
void put(mapping *m, svalue key, svalue value) {
  svalue *place;
  try {
    place = find_for_insert(m, &key, 1);
  } catch (...) {
    free_svalue(&key);
    free_svalue(&value);
    throw;
  }
  *place = value;
  free_svalue(&key);
}
void put_int(mapping *m, int k, int v) { put(m, make_int(k), make_int(v)); }
void put_str(mapping *m, const char *k, int v) { put(m, make_malloced(k), make_int(v)); }

// A copy of m[key] (the caller frees it); the key is taken over.
svalue get(mapping *m, svalue key) {
  svalue r;
  assign_svalue_no_free(&r, find_in_mapping(m, &key));
  free_svalue(&key);
  return r;
}
bool is_undefined(const svalue &v) {
  return v.type == SV_INT && v.subtype == NUM_UNDEFINED && v.u.number == 0;
}
int32_t get_int(mapping *m, int k) {
  svalue v = get(m, make_int(k));
  EXPECT_EQ(v.type, SV_INT);
  return v.u.number;
}
bool has_int(mapping *m, int k) {
  svalue v = get(m, make_int(k));
  bool r = !is_undefined(v);
  free_svalue(&v);
  return r;
}
uint64_t buckets(const mapping *m) { return uint64_t(m->mask) + 1; }

// The keys in iteration order, as integers.
std::vector<int> int_keys(mapping *m) {
  array *a = mapping_indices(m);
  std::vector<int> r;
  for (int i = 0; i < a->size; ++i) r.push_back(a->item[i].u.number);
  free_array(a);
  return r;
}

// A key whose hash is h: the hash is the value word shifted right by 4.
int key_with_hash(int h, int low = 0) { return h * 16 + low; }

// A callback stand-in: computes a result from the values pushed for it,
// pops them and returns the result (null when f yields none), as the efun
// callback protocol does.
struct stand_in {
  std::function<std::optional<svalue>(const svalue *args, int n)> f;
  svalue ret = const0;
  int calls = 0;
  static svalue *call(void *context, int n) {
    auto *s = static_cast<stand_in *>(context);
    ++s->calls;
    std::optional<svalue> r = s->f(sp - n + 1, n);
    pop_n_elems(n);
    free_svalue(&s->ret);
    s->ret = const0;
    if (!r) return nullptr;
    s->ret = *r;
    return &s->ret;
  }
  ~stand_in() { free_svalue(&ret); }
};

// ------------------------------------------------------------ records

TEST_F(MappingTest, AllocationSizesTheTable) {
  struct {
    int n, max, buckets;
  } cases[] = {
      {0, 1000, 8},
      {8, 1000, 8},
      {9, 1000, 16},
      {16, 1000, 32},
      {-5, 1000, 8},
      {1000, 100, 128},
      {100000, 1000000, 131072},
      {50000, 20, 32},
  };
  for (const auto &c : cases) {
    max_mapping_size = c.max;
    mapping *m = allocate_mapping(c.n);
    EXPECT_EQ(buckets(m), uint64_t(c.buckets)) << c.n;
    EXPECT_EQ(m->unfilled, c.buckets * 80 / 100) << c.n;
    EXPECT_EQ(m->count, 0);
    EXPECT_EQ(m->ref, 1);
    free_mapping(m);
  }
}

TEST_F(MappingTest, StatisticsFollowRecordsNodesAndBuckets) {
  int64_t bytes = total_mapping_size;
  int maps = num_mappings, nodes = total_mapping_nodes;
  mapping *m = allocate_mapping(0);
  EXPECT_EQ(num_mappings, maps + 1);
  EXPECT_EQ(total_mapping_size, bytes + int64_t(sizeof(mapping)) + 8 * 4);
  put_int(m, 1, 1);
  put_int(m, 2, 2);
  EXPECT_EQ(total_mapping_nodes, nodes + 2);
  EXPECT_EQ(total_mapping_size, bytes + int64_t(sizeof(mapping)) + 8 * 4 + 2 * 20);
  for (int i = 0; i < 8; ++i) put_int(m, key_with_hash(i), i);  // forces one doubling
  EXPECT_EQ(buckets(m), 16u);
  EXPECT_EQ(total_mapping_size, bytes + int64_t(sizeof(mapping)) + 16 * 4 + 10 * 20);
  free_mapping(m);
}

TEST_F(MappingTest, ReferencesOfKeysValuesAndTheRecord) {
  mapping *m = allocate_mapping(0);
  array *inner = allocate_array(3);
  mapping *sub = allocate_mapping(0);
  put(m, make_malloced("arr"), svalue{SV_ARRAY, 0, {.arr = inner}});
  put(m, make_malloced("map"), svalue{SV_MAPPING, 0, {.map = sub}});
  put(m, make_shared("str"), make_malloced("a value"));
  EXPECT_EQ(inner->ref, 1);
  // A second holder keeps everything alive; the last release frees it all.
  ref_record(m);
  free_mapping(m);
  EXPECT_EQ(m->count, 3);
  free_mapping(m);  // the fixture checks that strings, arrays and mappings are gone
}

TEST_F(MappingTest, NodesReturnToThePool) {
  mapping *m = allocate_mapping(0);
  for (int i = 0; i < 1000; ++i) put_int(m, i, i);
  int blocks = num_map_node_blocks;
  free_mapping(m);
  m = allocate_mapping(0);
  for (int i = 0; i < 1000; ++i) put_int(m, i, i);
  EXPECT_EQ(num_map_node_blocks, blocks) << "freed nodes were not reused";
  free_mapping(m);
}

// ------------------------------------------------------------ keys

TEST_F(MappingTest, MissingKeysAreUndefinedStoredZerosAreNot) {
  mapping *m = allocate_mapping(0);
  svalue v = get(m, make_int(5));
  EXPECT_TRUE(is_undefined(v));
  put_int(m, 5, 0);
  v = get(m, make_int(5));
  EXPECT_EQ(v.type, SV_INT);
  EXPECT_EQ(v.u.number, 0);
  EXPECT_EQ(v.subtype, 0);
  v = get(m, make_malloced("never made"));
  EXPECT_TRUE(is_undefined(v));
  free_mapping(m);
}

TEST_F(MappingTest, KeyEquality) {
  float one = 1.0f;
  int32_t one_bits;
  std::memcpy(&one_bits, &one, 4);
  struct {
    const char *what;
    svalue stored, probe;
    bool same;
  } cases[] = {
      {"int 0 and float 0.0", make_int(0), make_float(0.0f), true},
      {"float 0.0 and int 0", make_float(0.0f), make_int(0), true},
      {"int with the float's bit pattern", make_float(1.0f), make_int(one_bits), true},
      {"int 1 and float 1.0", make_int(1), make_float(1.0f), false},
      {"floats by value", make_float(2.5f), make_float(2.5f), true},
      {"different ints", make_int(7), make_int(8), false},
      {"negative ints", make_int(-17), make_int(-17), true},
  };
  for (auto &c : cases) {
    mapping *m = allocate_mapping(0);
    put(m, c.stored, make_int(42));
    svalue v = get(m, c.probe);
    EXPECT_EQ(!is_undefined(v), c.same) << c.what;
    EXPECT_EQ(m->count, 1) << c.what;
    free_mapping(m);
  }
}

// An int or a float fills only half of the value's word; the other half
// holds whatever the slot held before (a stack slot keeps an old pointer
// there).  Keys are equal by their 32 bits, and stay so after the table
// has doubled, been copied or lost entries.
TEST_F(MappingTest, NumberKeysIgnoreTheUnusedHalfOfTheWord) {
  auto dirty = [](svalue v, uint64_t junk) {
    uint64_t w;
    std::memcpy(&w, &v.u, 8);
    w = (w & 0xffffffffu) | (junk << 32);
    std::memcpy(&v.u, &w, 8);
    return v;
  };
  float minus_one = -1.0f;
  int32_t minus_one_bits;  // negative as an int
  std::memcpy(&minus_one_bits, &minus_one, 4);
  const struct {
    const char *what;
    svalue stored, probe;
  } cases[] = {
      {"negative int, dirty when stored", dirty(make_int(-17), 0x7f12), make_int(-17)},
      {"negative int, dirty when probed", make_int(-17), dirty(make_int(-17), 0x5555)},
      {"positive int, both dirty", dirty(make_int(40), 0xffffffff), dirty(make_int(40), 1)},
      {"float, dirty when stored", dirty(make_float(-1.0f), 0x1234), make_float(-1.0f)},
      {"int probing a negative float's bits", dirty(make_float(-1.0f), 9),
       dirty(make_int(minus_one_bits), 3)},
      {"float probing an int of its bits", dirty(make_int(minus_one_bits), 9), make_float(-1.0f)},
  };
  for (const auto &c : cases) {
    mapping *m = allocate_mapping(0);
    put(m, c.stored, make_int(42));
    // Neighbours in many buckets, so that the table doubles four times.
    for (int k = 0; k < 200; ++k) put_int(m, k * 16 - 1600, k);
    ASSERT_EQ(buckets(m), 256u);
    svalue v = get(m, c.probe);
    EXPECT_EQ(v.u.number, 42) << c.what;
    mapping *copy = copyMapping(m);
    for (int k = 0; k < 200; k += 2) {
      svalue key = make_int(k * 16 - 1600);
      mapping_delete(copy, &key);
    }
    v = get(copy, c.probe);
    EXPECT_EQ(v.u.number, 42) << c.what << " (copy)";
    svalue probe = c.probe;
    mapping_delete(copy, &probe);
    EXPECT_TRUE(is_undefined(get(copy, c.probe))) << c.what << " (deleted)";
    EXPECT_EQ(copy->count, 100) << c.what;
    free_mapping(copy);
    free_mapping(m);
  }
}

TEST_F(MappingTest, StringKeysMatchWhateverTheStorageClass) {
  mapping *m = allocate_mapping(0);
  put(m, make_malloced("name"), make_int(1));
  put(m, make_constant("other"), make_int(2));
  struct {
    svalue probe;
    int expect;
  } cases[] = {
      {make_constant("name"), 1},  {make_shared("name"), 1},  {make_malloced("name"), 1},
      {make_malloced("other"), 2}, {make_shared("other"), 2},
  };
  for (auto &c : cases) {
    svalue v = get(m, c.probe);
    EXPECT_EQ(v.type, SV_INT);
    EXPECT_EQ(v.u.number, c.expect);
  }
  EXPECT_EQ(find_string_in_mapping(m, "name")->u.number, 1);
  EXPECT_EQ(find_string_in_mapping(m, "nowhere"), &const0u);
  // Stored keys are shared strings; the caller's key is changed to that form.
  svalue key = make_malloced("name");
  find_in_mapping(m, &key);
  EXPECT_EQ(key.subtype, STR_SHARED);
  EXPECT_EQ(key.u.string, findstring("name"));
  free_svalue(&key);
  // Storing under an equal text replaces the value; the count stays.
  put(m, make_constant("name"), make_int(3));
  EXPECT_EQ(m->count, 2);
  EXPECT_EQ(find_string_in_mapping(m, "name")->u.number, 3);
  free_mapping(m);
}

// The lookup behind indexing leaves its key alone: a text that is not
// shared is looked for by its shared copy (one probe of the string table),
// takes no reference, and a text with no shared copy is no key at all.
TEST_F(MappingTest, IndexingLookupLeavesTheKeyAsItIs) {
  mapping *m = allocate_mapping(0);
  put(m, make_malloced("name"), make_int(1));
  put_int(m, 7, 2);
  const struct {
    svalue key;
    int expect;  // 0: missing
    int probes;
  } cases[] = {
      {make_malloced("name"), 1, 1}, {make_constant("name"), 1, 1}, {make_shared("name"), 1, 0},
      {make_malloced("none"), 0, 1}, {make_int(7), 2, 0},           {make_float(7.0f), 0, 0},
  };
  for (const auto &c : cases) {
    svalue key = c.key;
    int searches = num_str_searches, refs = allocd_strings;
    const svalue *v = lookup_in_mapping(m, &key);
    EXPECT_EQ(num_str_searches - searches, c.probes) << c.expect;
    EXPECT_EQ(allocd_strings, refs) << c.expect;
    EXPECT_EQ(key.type, c.key.type);
    EXPECT_EQ(key.subtype, c.key.subtype);
    EXPECT_EQ(key.u.string, c.key.u.string);
    if (c.expect)
      EXPECT_EQ(v->u.number, c.expect);
    else
      EXPECT_EQ(v, &const0u);
    free_svalue(&key);
  }
  free_mapping(m);
}

TEST_F(MappingTest, NamedFieldHelpersStoreTheirValues) {
  mapping *m = allocate_mapping(0);
  array *arr = allocate_array(2);
  fake_object ob{1, 0};
  char *shared = make_shared_string("shared value");
  add_mapping_pair(m, "n", 5);
  add_mapping_pair(m, "n", 6);  // an existing key is overwritten
  add_mapping_string(m, "s", "text");
  add_mapping_shared_string(m, "sh", shared);
  add_mapping_malloced_string(m, "ms", int_string_copy("owned"));
  add_mapping_array(m, "a", arr);
  add_mapping_object(m, "o", ob.as_object());
  EXPECT_EQ(m->count, 6);
  EXPECT_EQ(find_string_in_mapping(m, "n")->u.number, 6);
  EXPECT_EQ(str_of(find_string_in_mapping(m, "s")), "text");
  EXPECT_EQ(find_string_in_mapping(m, "sh")->u.string, shared);
  EXPECT_EQ(find_string_in_mapping(m, "ms")->subtype, STR_MALLOC);
  EXPECT_EQ(str_of(find_string_in_mapping(m, "ms")), "owned");
  EXPECT_EQ(arr->ref, 2);
  EXPECT_EQ(ob.ref, 2);
  svalue *place = insert_in_mapping(m, "a");  // frees the old value for the caller
  EXPECT_EQ(arr->ref, 1);
  EXPECT_TRUE(is_undefined(*place));
  svalue k = make_constant("o");
  mapping_delete(m, &k);  // drops the object reference without freeing it
  free_svalue(&k);
  EXPECT_EQ(ob.ref, 1);
  free_string(shared);
  free_array(arr);
  free_mapping(m);
}

TEST_F(MappingTest, FindForInsertKeepsOrFreesTheOldValue) {
  mapping *m = allocate_mapping(0);
  put(m, make_int(1), make_malloced("old"));
  svalue k = make_int(1);
  svalue *kept = find_for_insert(m, &k, 0);
  EXPECT_EQ(str_of(kept), "old");
  svalue *freed = find_for_insert(m, &k, 1);
  EXPECT_EQ(freed, kept);
  EXPECT_TRUE(is_undefined(*freed));
  EXPECT_EQ(m->count, 1);
  free_mapping(m);
}

// ------------------------------------------------------------ order and growth

TEST_F(MappingTest, IterationVisitsHighBucketsFirstAndChainsFromTheHead) {
  mapping *m = allocate_mapping(0);
  put_int(m, key_with_hash(0, 1), 0);
  put_int(m, key_with_hash(2), 0);
  put_int(m, key_with_hash(0, 2), 0);  // same bucket as the first: goes to the head
  put_int(m, key_with_hash(7), 0);
  EXPECT_EQ(int_keys(m), (std::vector<int>{key_with_hash(7), key_with_hash(2), 2, 1}));
  // keys and values correspond at equal indexes
  mapping *n = allocate_mapping(0);
  for (int i = 0; i < 50; ++i) put_int(n, i * 37, i * 37 + 1);
  array *k = mapping_indices(n), *v = mapping_values(n);
  ASSERT_EQ(k->size, 50);
  ASSERT_EQ(v->size, 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(v->item[i].u.number, k->item[i].u.number + 1);
  free_array(k);
  free_array(v);
  free_mapping(n);
  free_mapping(m);
}

// A walk over a snapshot of the keys (what foreach does) finds, at every
// step, what a plain lookup finds, whatever happens between the steps: the
// entry just found or the next one deleted, keys added (the table doubling
// on the way), another mapping walked or freed, a float key, a copy.
TEST_F(MappingTest, WalkedKeysFindWhatALookupFinds) {
  float nan = std::nanf("");
  for (int scenario = 0; scenario < 8; ++scenario) {
    mapping *m = allocate_mapping(0);
    mapping *other = allocate_mapping(0);
    for (int i = 0; i < 60; ++i) put_int(m, i * 5 - 40, i);
    put(m, make_shared("text"), make_int(-1));
    put(m, make_float(2.5f), make_int(-2));
    put(m, make_float(nan), make_int(-3));
    for (int i = 0; i < 10; ++i) put_int(other, i, i);
    array *keys = mapping_indices(m);
    int found = 0;
    for (int pos = 0; pos < keys->size; ++pos) {
      const svalue *key = &keys->item[pos];
      svalue probe;
      assign_svalue_no_free(&probe, key);
      const svalue *expect = find_in_mapping(m, &probe);
      const svalue *got = find_walked_key(m, key);
      free_svalue(&probe);
      EXPECT_EQ(got, expect) << "scenario " << scenario << " position " << pos;
      found += got != &const0u;
      svalue k = make_int(0);
      switch ((scenario + pos) % 8) {
        case 1:  // the entry just found goes, and comes back as a new node
          assign_svalue_no_free(&k, key);
          mapping_delete(m, &k);
          if (pos % 3)
            put(m, k, make_int(7));
          else
            free_svalue(&k);
          break;
        case 2:  // the next key goes
          if (pos + 1 < keys->size) {
            assign_svalue_no_free(&k, &keys->item[pos + 1]);
            mapping_delete(m, &k);
            free_svalue(&k);
          }
          break;
        case 3:  // new keys, enough to double the table now and then
          for (int j = 0; j < 9; ++j) put_int(m, 1000 + pos * 16 + j * 160, j);
          break;
        case 4:  // another mapping walked in between
          k = make_int(pos % 10);
          find_walked_key(other, &k);
          break;
        case 5:  // another mapping freed, and one made in its place
          free_mapping(other);
          other = allocate_mapping(0);
          for (int i = 0; i < 10; ++i) put_int(other, i, i);
          break;
        case 6: {  // a copy made and freed
          mapping *c = copyMapping(m);
          free_mapping(c);
          break;
        }
        case 7:  // the entry just found goes, and its node is taken for
                 // another mapping's key, chained to that mapping's next key
          if (pos + 1 < keys->size && key->type == SV_INT && keys->item[pos + 1].type == SV_INT) {
            int next = keys->item[pos + 1].u.number;
            put_int(other, next, 99);
            assign_svalue_no_free(&k, key);
            mapping_delete(m, &k);
            put_int(other, next ^ 1, 98);
          }
          break;
        default:
          break;
      }
    }
    EXPECT_GT(found, 20) << "scenario " << scenario;
    free_array(keys);
    free_mapping(other);
    free_mapping(m);
  }
}

TEST_F(MappingTest, TableDoublesWhenEightyPercentOfBucketsAreOccupied) {
  mapping *m = allocate_mapping(0);
  // Bucket 0 gets a chain of hashes 0, 8 and 24 (head first: 0, 24, 8).
  put_int(m, key_with_hash(8), 0);
  put_int(m, key_with_hash(24), 0);
  put_int(m, key_with_hash(0), 0);
  struct {
    int hash;
    uint64_t buckets;
    int unfilled;
  } steps[] = {
      {1, 8, 4},  {2, 8, 3},  {3, 8, 2},
      {4, 8, 1},  {5, 16, 5},  // the sixth occupied bucket of eight doubles the table
      {6, 16, 4},
  };
  EXPECT_EQ(m->unfilled, 5);
  for (const auto &s : steps) {
    put_int(m, key_with_hash(s.hash), 0);
    EXPECT_EQ(buckets(m), s.buckets) << s.hash;
    EXPECT_EQ(m->unfilled, s.unfilled) << s.hash;
  }
  // The split moved hashes 24 and 8 to bucket 8 in reverse order; 0 stayed.
  EXPECT_EQ(int_keys(m), (std::vector<int>{key_with_hash(8), key_with_hash(24), key_with_hash(6),
                                           key_with_hash(5), key_with_hash(4), key_with_hash(3),
                                           key_with_hash(2), key_with_hash(1), key_with_hash(0)}));
  for (int h : {0, 1, 2, 3, 4, 5, 6, 8, 24}) EXPECT_TRUE(has_int(m, key_with_hash(h))) << h;
  // Inserting into an occupied bucket never spends the budget.
  put_int(m, key_with_hash(0, 3), 0);
  EXPECT_EQ(m->unfilled, 4);
  free_mapping(m);
}

TEST_F(MappingTest, DeletionReturnsBudgetWhenABucketEmpties) {
  mapping *m = allocate_mapping(0);
  put_int(m, key_with_hash(3, 1), 1);
  put_int(m, key_with_hash(3, 2), 2);
  EXPECT_EQ(m->unfilled, 5);
  svalue k = make_int(key_with_hash(3, 1));
  mapping_delete(m, &k);
  EXPECT_EQ(m->unfilled, 5);
  EXPECT_EQ(m->count, 1);
  k = make_int(99999);  // missing: nothing changes
  mapping_delete(m, &k);
  EXPECT_EQ(m->count, 1);
  k = make_int(key_with_hash(3, 2));
  mapping_delete(m, &k);
  EXPECT_EQ(m->unfilled, 6);
  EXPECT_EQ(m->count, 0);
  svalue s = make_malloced("not a key anywhere");
  mapping_delete(m, &s);
  free_svalue(&s);
  free_mapping(m);
}

TEST_F(MappingTest, CopyKeepsBucketsAndReversesChains) {
  mapping *m = allocate_mapping(0);
  put_int(m, 1, 10);
  put_int(m, 2, 20);
  put_int(m, key_with_hash(5), 50);
  mapping *c = copyMapping(m);
  EXPECT_EQ(c->mask, m->mask);
  EXPECT_EQ(c->unfilled, m->unfilled);
  EXPECT_EQ(c->count, 3);
  EXPECT_EQ(int_keys(m), (std::vector<int>{key_with_hash(5), 2, 1}));
  EXPECT_EQ(int_keys(c), (std::vector<int>{key_with_hash(5), 1, 2}));
  put_int(c, 1, 11);  // the copy is independent
  EXPECT_EQ(get_int(m, 1), 10);
  free_mapping(c);
  free_mapping(m);
}

TEST_F(MappingTest, GrowMapDoubles) {
  mapping *m = allocate_mapping(0);
  for (int i = 0; i < 5; ++i) put_int(m, key_with_hash(i), i);
  EXPECT_EQ(growMap(m), 1);
  EXPECT_EQ(buckets(m), 16u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get_int(m, key_with_hash(i)), i);
  free_mapping(m);
}

// Walks that call LPC go over the entries as they were when the walk began,
// even when the callback grows or shrinks the mapping it was given.
TEST_F(MappingTest, CallbacksThatGrowTheArgumentDoNotDisturbTheWalk) {
  for (bool filter : {true, false}) {
    mapping *m = allocate_mapping(0);
    for (int i = 0; i < 5; ++i) put_int(m, key_with_hash(i), i);
    ref_record(m);  // a variable holds it too, so the callback may reach it
    std::vector<int> seen;
    int next = 1000;
    stand_in cb;
    cb.f = [&](const svalue *args, int n) -> std::optional<svalue> {
      EXPECT_EQ(n, 2);
      seen.push_back(args[0].u.number);
      for (int j = 0; j < 20; ++j) put_int(m, key_with_hash(next++), -1);  // forces growth
      svalue k = make_int(key_with_hash(4));
      mapping_delete(m, &k);
      return make_int(args[1].u.number * 10 + 1);
    };
    mapping *r = filter ? filter_mapping_with(m, stand_in::call, &cb)
                        : map_mapping_with(m, stand_in::call, &cb);
    std::sort(seen.begin(), seen.end());
    if (filter) {
      EXPECT_EQ(seen, (std::vector<int>{0, 16, 32, 48, 64}));
      EXPECT_EQ(r->count, 5);
      EXPECT_EQ(get_int(r, key_with_hash(3)), 3);
    } else {
      // map walks its own copy, which nothing else can reach
      EXPECT_EQ(seen, (std::vector<int>{0, 16, 32, 48, 64}));
      EXPECT_EQ(r->count, 5);
      EXPECT_EQ(get_int(r, key_with_hash(3)), 31);
    }
    EXPECT_GT(buckets(m), 8u);
    free_mapping(r);
    free_mapping(m);
    free_mapping(m);
  }
}

TEST_F(MappingTest, TraverseVisitsInOrderAndMayDeleteTheVisitedNode) {
  mapping *m = allocate_mapping(0);
  for (int i = 0; i < 30; ++i) put_int(m, i * 5, i);
  std::vector<int> order = int_keys(m);
  struct ctx {
    std::vector<int> visited;
  } c;
  mapTraverse(
      m,
      [](mapping *mp, map_node *n, void *d) {
        static_cast<ctx *>(d)->visited.push_back(n->key.u.number);
        if (n->value.u.number % 2 == 0) {
          svalue k = n->key;
          mapping_delete(mp, &k);
        }
        return 0;
      },
      &c);
  EXPECT_EQ(c.visited, order);
  EXPECT_EQ(m->count, 15);
  int stop_after = 0;
  mapTraverse(
      m, [](mapping *, map_node *, void *d) { return ++*static_cast<int *>(d) == 3 ? 1 : 0; },
      &stop_after);
  EXPECT_EQ(stop_after, 3);
  free_mapping(m);
}

// ------------------------------------------------------------ limits

TEST_F(MappingTest, SizeLimitRaisesItsMessageAtExactlyTheConfiguredSize) {
  for (int max : {2, 7, 100}) {
    max_mapping_size = max;
    mapping *m = allocate_mapping(0);
    for (int i = 0; i < max; ++i) put_int(m, key_with_hash(i), i);
    uint32_t mask = m->mask;
    int32_t unfilled = m->unfilled;
    // Refused again and again: nothing changes, the table does not grow.
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::string e = error_of([&] { put_int(m, key_with_hash(1000 + attempt), 0); });
      EXPECT_EQ(e, "*Mapping exceeded maximum allowed size of " + std::to_string(max) + ".\n");
    }
    EXPECT_EQ(m->count, max);
    EXPECT_EQ(m->mask, mask);
    EXPECT_EQ(m->unfilled, unfilled);
    put_int(m, key_with_hash(0), 77);  // an existing key may still be stored
    EXPECT_EQ(get_int(m, key_with_hash(0)), 77);
    free_mapping(m);
  }
}

TEST_F(MappingTest, SizeLimitOfTwoKeepsTwoEntries) {
  max_mapping_size = 2;
  mapping *m = allocate_mapping(0);
  put_str(m, "a", 1);
  put_str(m, "b", 2);
  EXPECT_EQ(error_of([&] { put_str(m, "c", 3); }),
            "*Mapping exceeded maximum allowed size of 2.\n");
  EXPECT_EQ(m->count, 2);
  EXPECT_EQ(find_string_in_mapping(m, "c"), &const0u);
  free_mapping(m);
}

// Records and strings hash from their address, spread even when the
// addresses share their low bits (blocks of one size class lie a fixed
// stride apart); ints and floats keep the value word shifted right by 4.
TEST_F(MappingTest, KeysOfRecordsSpreadOverTheBuckets) {
  mapping *m = allocate_mapping(1000);  // 1024 buckets
  ASSERT_EQ(buckets(m), 1024u);
  for (uintptr_t stride : {uintptr_t(64), uintptr_t(256), uintptr_t(4096)}) {
    for (uint16_t type : {SV_STRING, SV_ARRAY, SV_OBJECT}) {
      std::vector<bool> used(1024);
      int distinct = 0;
      for (uintptr_t i = 0; i < 1024; ++i) {
        svalue k{};
        k.type = type;
        k.subtype = type == SV_STRING ? STR_SHARED : 0;
        k.u.ptr = reinterpret_cast<void *>(0x7f0000100000 + i * stride);
        uint32_t b = map_bucket(m, &k);
        ASSERT_LT(b, 1024u);
        if (!used[b]) ++distinct;
        used[b] = true;
      }
      EXPECT_GT(distinct, 512) << "stride " << stride << " type " << type;
    }
  }
  const struct {
    int32_t key;
    uint32_t bucket;
  } ints[] = {{0, 0}, {15, 0}, {16, 1}, {1023 * 16, 1023}, {1024 * 16, 0}, {-1, 1023}, {-16, 1023}};
  for (const auto &c : ints) {
    svalue k = make_int(c.key);
    EXPECT_EQ(map_bucket(m, &k), c.bucket) << c.key;
  }
  svalue f{};
  f.type = SV_FLOAT;
  f.u.real = 1.0f;  // bits 0x3f800000
  EXPECT_EQ(map_bucket(m, &f), (0x3f800000u >> 4) & 1023u);
  free_mapping(m);
}

// The table keeps doubling past 32768 buckets.
TEST_F(MappingTest, LargeMappingsOfIntAndStringKeys) {
  constexpr int N = 200000;
  max_mapping_size = N;
  mapping *ints = allocate_mapping(0);
  mapping *strs = allocate_mapping(0);
  auto name = [](int i) { return "key-" + std::to_string(i); };
  for (int i = 0; i < N; ++i) {
    put_int(ints, i * 7 - 300000, i);
    put_str(strs, name(i).c_str(), i);
  }
  EXPECT_EQ(ints->count, N);
  EXPECT_EQ(strs->count, N);
  EXPECT_GT(buckets(ints), 32768u);
  EXPECT_GT(buckets(strs), 32768u);
  EXPECT_EQ(error_of([&] { put_int(ints, 5, 0); }),
            "*Mapping exceeded maximum allowed size of 200000.\n");
  for (int i = 0; i < N; ++i) {
    ASSERT_EQ(get_int(ints, i * 7 - 300000), i);
    ASSERT_EQ(find_string_in_mapping(strs, name(i).c_str())->u.number, i);
  }
  for (int i = 0; i < N; i += 2) {
    svalue k = make_int(i * 7 - 300000);
    mapping_delete(ints, &k);
    svalue s = make_malloced(name(i).c_str());
    mapping_delete(strs, &s);
    free_svalue(&s);
  }
  EXPECT_EQ(ints->count, N / 2);
  EXPECT_EQ(strs->count, N / 2);
  for (int i = 0; i < N; ++i) {
    bool kept = i % 2 == 1;
    ASSERT_EQ(has_int(ints, i * 7 - 300000), kept) << i;
    svalue *v = find_string_in_mapping(strs, name(i).c_str());
    ASSERT_EQ(v != &const0u, kept) << i;
    if (kept) {
      ASSERT_EQ(v->u.number, i);
    }
  }
  free_mapping(ints);
  free_mapping(strs);
}

TEST_F(MappingTest, FailedGrowthRaisesOutOfMemoryAndKeepsTheMapping) {
  mapping *m = allocate_mapping(0);
  for (int i = 0; i < 5; ++i) put_int(m, key_with_hash(i), i);
  // The next insertion into an empty bucket must double the table.
  mapping_alloc_countdown = 1;
  EXPECT_EQ(error_of([&] { put_int(m, key_with_hash(5), 5); }), "*Out of memory\n");
  EXPECT_EQ(m->count, 5);
  EXPECT_EQ(buckets(m), 8u);
  EXPECT_EQ(m->unfilled, int32_t(m->mask));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get_int(m, key_with_hash(i)), i);
  EXPECT_FALSE(has_int(m, key_with_hash(5)));
  put_int(m, key_with_hash(5), 5);  // memory is back: the insertion works
  EXPECT_EQ(m->count, 6);
  mapping_alloc_countdown = 1;
  EXPECT_EQ(growMap(m), 0);
  EXPECT_EQ(buckets(m), 8u);
  EXPECT_EQ(growMap(m), 1);
  EXPECT_EQ(buckets(m), 16u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(get_int(m, key_with_hash(i)), i);
  free_mapping(m);
}

TEST_F(MappingTest, FailedNodeBlockRaisesOutOfMemoryAndKeepsTheMapping) {
  mapping *m = allocate_mapping(0);
  put_int(m, 1, 1);
  // Empty the node pool, so that the next node needs a new block.
  std::vector<map_node *> held;
  int blocks = num_map_node_blocks;
  while (num_map_node_blocks == blocks) held.push_back(new_map_node());
  for (int i = 1; i < MAP_NODE_BLOCK; ++i) held.push_back(new_map_node());
  EXPECT_EQ(num_map_node_blocks, blocks + 1);
  mapping_alloc_countdown = 1;
  EXPECT_EQ(error_of([&] { put_int(m, 2, 2); }), "*Out of memory\n");
  EXPECT_EQ(m->count, 1);
  EXPECT_EQ(m->unfilled, 5);
  for (map_node *n : held) free_node(n);
  put_int(m, 2, 2);
  EXPECT_EQ(get_int(m, 2), 2);
  free_mapping(m);
}

TEST_F(MappingTest, FailedRecordAndTableAllocations) {
  struct {
    int countdown;
    const char *message;
    std::function<void(mapping *)> run;
  } cases[] = {
      {1, "*Allocate_mapping - out of memory.\n",
       [](mapping *) { free_mapping(allocate_mapping(3)); }},
      {2, "*Allocate_mapping 2 - out of memory.\n",
       [](mapping *) { free_mapping(allocate_mapping(3)); }},
      {1, "*copyMapping - out of memory.\n", [](mapping *m) { free_mapping(copyMapping(m)); }},
      {2, "*copyMapping 2 - out of memory.\n", [](mapping *m) { free_mapping(copyMapping(m)); }},
      {2, "*copyMapping 2 - out of memory.\n", [](mapping *m) { free_mapping(add_mapping(m, m)); }},
      {1, "*copyMapping - out of memory.\n", [](mapping *m) { compose_mapping(m, m, 1); }},
  };
  for (auto &c : cases) {
    mapping *m = allocate_mapping(0);
    put_str(m, "a", 1);
    put_str(m, "b", 2);
    mapping_alloc_countdown = c.countdown;
    EXPECT_EQ(error_of([&] { c.run(m); }), c.message);
    mapping_alloc_countdown = 0;
    EXPECT_EQ(m->count, 2);
    EXPECT_EQ(find_string_in_mapping(m, "b")->u.number, 2);
    free_mapping(m);
  }
}

// ------------------------------------------------------------ operators

// Builds a mapping of string keys and int values.
mapping *strmap(std::initializer_list<std::pair<const char *, int>> entries) {
  mapping *m = allocate_mapping(0);
  for (auto &e : entries) put_str(m, e.first, e.second);
  return m;
}
std::map<std::string, int> contents(mapping *m) {
  std::map<std::string, int> r;
  for (uint64_t i = 0; i < buckets(m); ++i)
    for (map_node *n = m->table[i]; n; n = n->next) r[n->key.u.string] = n->value.u.number;
  return r;
}
using entries = std::map<std::string, int>;

TEST_F(MappingTest, AdditionKeepsTheRightOperandsValues) {
  struct {
    std::initializer_list<std::pair<const char *, int>> a, b;
    entries sum;
  } cases[] = {
      {{{"a", 1}}, {{"a", 2}}, {{"a", 2}}},
      {{{"a", 1}, {"b", 1}}, {{"a", 2}}, {{"a", 2}, {"b", 1}}},
      {{{"a", 1}}, {{"a", 2}, {"b", 2}}, {{"a", 2}, {"b", 2}}},
      {{}, {{"x", 5}}, {{"x", 5}}},
      {{{"x", 5}}, {}, {{"x", 5}}},
      {{}, {}, {}},
  };
  for (auto &c : cases) {
    mapping *a = strmap(c.a), *b = strmap(c.b);
    entries before_a = contents(a), before_b = contents(b);
    mapping *sum = add_mapping(a, b);
    EXPECT_EQ(contents(sum), c.sum);
    EXPECT_EQ(sum->ref, 1);
    EXPECT_EQ(contents(a), before_a);
    EXPECT_EQ(contents(b), before_b);
    free_mapping(sum);
    free_mapping(a);
    free_mapping(b);
  }
}

TEST_F(MappingTest, AdditionPastTheSizeLimitRaisesAndLeaksNothing) {
  mapping *a = strmap({{"a", 1}, {"b", 2}});
  mapping *b = strmap({{"c", 3}, {"d", 4}});
  max_mapping_size = 3;
  EXPECT_EQ(error_of([&] { add_mapping(a, b); }), "*Mapping exceeded maximum allowed size of 3.\n");
  EXPECT_EQ(error_of([&] { absorb_mapping(a, b); }),
            "*Mapping exceeded maximum allowed size of 3.\n");
  EXPECT_EQ(a->count, 3);  // the entries before the limit are in
  free_mapping(a);
  free_mapping(b);
}

TEST_F(MappingTest, AbsorbAddsIntoTheMappingItself) {
  mapping *a = strmap({{"a", 1}, {"b", 1}});
  mapping *b = strmap({{"b", 2}, {"c", 2}});
  ref_record(a);  // every holder sees the change
  absorb_mapping(a, b);
  EXPECT_EQ(contents(a), (entries{{"a", 1}, {"b", 2}, {"c", 2}}));
  EXPECT_EQ(contents(b), (entries{{"b", 2}, {"c", 2}}));
  absorb_mapping(a, a);
  EXPECT_EQ(contents(a), (entries{{"a", 1}, {"b", 2}, {"c", 2}}));
  free_mapping(a);
  free_mapping(a);
  free_mapping(b);
}

TEST_F(MappingTest, Composition) {
  mapping *a = allocate_mapping(0);
  put(a, make_malloced("a"), make_int(1));
  put(a, make_malloced("b"), make_int(2));
  put(a, make_malloced("c"), make_malloced("k"));  // a string value is looked up as a key
  mapping *b = allocate_mapping(0);
  put(b, make_int(1), make_malloced("x"));
  put(b, make_constant("k"), make_int(9));
  mapping *r = compose_mapping(a, b, 1);
  EXPECT_NE(r, a);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(str_of(find_string_in_mapping(r, "a")), "x");
  EXPECT_EQ(find_string_in_mapping(r, "c")->u.number, 9);
  EXPECT_EQ(a->count, 3);  // unchanged
  free_mapping(r);
  EXPECT_EQ(compose_mapping(a, b, 0), a);  // in place
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(str_of(find_string_in_mapping(a, "a")), "x");
  free_mapping(a);
  free_mapping(b);
}

TEST_F(MappingTest, CompositionWithItselfUsesTheOriginalValues) {
  // m = ([ 1:2, 2:3, 3:4 ]): m * m is ([ 1:3, 2:4 ]), in place or not.
  for (int copy : {1, 0}) {
    mapping *m = allocate_mapping(0);
    put_int(m, 1, 2);
    put_int(m, 2, 3);
    put_int(m, 3, 4);
    mapping *r = compose_mapping(m, m, copy);
    EXPECT_EQ(r->count, 2) << copy;
    EXPECT_EQ(get_int(r, 1), 3) << copy;
    EXPECT_EQ(get_int(r, 2), 4) << copy;
    EXPECT_FALSE(has_int(r, 3)) << copy;
    if (copy) free_mapping(r);
    free_mapping(m);
  }
}

TEST_F(MappingTest, AggregateKeepsTheLaterValueOfARepeatedKey) {
  push_svalue(&const0);  // a value below the aggregate stays
  svalue k = make_malloced("a");
  *++sp = k;
  push_number(1);
  push_constant_string("a");
  push_number(2);
  push_number(7);
  *++sp = make_malloced("seven");
  mapping *m = load_mapping_from_aggregate(6);
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(m->count, 2);
  EXPECT_EQ(find_string_in_mapping(m, "a")->u.number, 2);
  svalue v = get(m, make_int(7));
  EXPECT_EQ(str_of(&v), "seven");
  free_svalue(&v);
  free_mapping(m);
}

TEST_F(MappingTest, AggregatePastTheSizeLimitLeavesTheStackToTheUnwinding) {
  max_mapping_size = 1;
  push_constant_string("a");
  *++sp = make_malloced("one");
  push_constant_string("b");
  *++sp = make_malloced("two");
  EXPECT_EQ(error_of([] { load_mapping_from_aggregate(4); }),
            "*Mapping exceeded maximum allowed size of 1.\n");
  EXPECT_EQ(depth(), 4);  // the fixture pops them: nothing leaks, nothing is freed twice
}

// ------------------------------------------------------------ callbacks

TEST_F(MappingTest, FilterKeepsEntriesWithNonZeroResults) {
  mapping *m = allocate_mapping(0);
  for (int i = 0; i < 10; ++i) put_int(m, i * 16, i);
  struct {
    const char *what;
    std::function<std::optional<svalue>(const svalue *)> f;
    int kept;
  } cases[] = {
      {"odd values", [](const svalue *a) { return make_int(a[1].u.number % 2); }, 5},
      {"0.0 keeps", [](const svalue *) { return make_float(0.0f); }, 10},
      {"empty string keeps", [](const svalue *) { return make_constant(""); }, 10},
      {"zero drops", [](const svalue *) { return make_int(0); }, 0},
  };
  for (auto &c : cases) {
    stand_in cb;
    cb.f = [&](const svalue *args, int) { return c.f(args); };
    mapping *r = filter_mapping_with(m, stand_in::call, &cb);
    EXPECT_EQ(r->count, c.kept) << c.what;
    EXPECT_EQ(cb.calls, 10) << c.what;
    if (c.kept == 5) {
      EXPECT_EQ(get_int(r, 3 * 16), 3);
    }
    free_mapping(r);
  }
  free_mapping(m);
}

TEST_F(MappingTest, ACallWithoutResultSkipsTheRestOfItsBucket) {
  mapping *m = allocate_mapping(0);
  put_int(m, key_with_hash(1, 1), 1);
  put_int(m, key_with_hash(1, 2), 2);  // head of bucket 1
  put_int(m, key_with_hash(1, 3), 3);  // head of bucket 1
  put_int(m, key_with_hash(0), 4);
  for (bool filter : {true, false}) {
    stand_in cb;
    cb.f = [&](const svalue *a, int) -> std::optional<svalue> {
      if (a[1].u.number == 2) return std::nullopt;
      return make_int(100 + a[1].u.number);
    };
    mapping *r = filter ? filter_mapping_with(m, stand_in::call, &cb)
                        : map_mapping_with(m, stand_in::call, &cb);
    if (filter) {
      // bucket 1 (head first: 3, 2, 1) stops at 2; bucket 0 goes on
      EXPECT_EQ(cb.calls, 3);
      EXPECT_EQ(r->count, 2);
      EXPECT_TRUE(has_int(r, key_with_hash(1, 3)));
      EXPECT_TRUE(has_int(r, key_with_hash(0)));
    } else {
      // the copy's chains are reversed: 1, 2 (stop), so 3 keeps its value
      EXPECT_EQ(cb.calls, 3);
      EXPECT_EQ(get_int(r, key_with_hash(1, 1)), 101);
      EXPECT_EQ(get_int(r, key_with_hash(1, 2)), 2);
      EXPECT_EQ(get_int(r, key_with_hash(1, 3)), 3);
      EXPECT_EQ(get_int(r, key_with_hash(0)), 104);
    }
    free_mapping(r);
  }
  free_mapping(m);
}

TEST_F(MappingTest, FilterRespectsTheSizeLimitAndLeaksNothingOnErrors) {
  mapping *m = allocate_mapping(0);
  for (int i = 0; i < 5; ++i) put_int(m, i, i);
  max_mapping_size = 3;
  stand_in cb;
  cb.f = [](const svalue *, int) { return make_int(1); };
  EXPECT_EQ(error_of([&] { filter_mapping_with(m, stand_in::call, &cb); }),
            "*Mapping exceeded maximum allowed size of 3.\n");
  max_mapping_size = 100;
  stand_in failing;
  failing.f = [](const svalue *, int) -> std::optional<svalue> { error("*callback failed\n"); };
  ref_record(m);
  EXPECT_EQ(error_of([&] { map_mapping_with(m, stand_in::call, &failing); }),
            "**callback failed\n");
  EXPECT_EQ(error_of([&] { filter_mapping_with(m, stand_in::call, &failing); }),
            "**callback failed\n");
  pop_n_elems(depth());  // as the unwinding drops the values pushed for the callback
  free_mapping(m);
  free_mapping(m);
}

TEST_F(MappingTest, UniqueMappingGroupsElementsLastFirst) {
  array *a = allocate_array(4);
  for (int i = 0; i < 4; ++i) a->item[i] = make_int(i + 1);
  stand_in mod2;
  mod2.f = [](const svalue *v, int n) {
    EXPECT_EQ(n, 1);
    return make_int(v[0].u.number % 2);
  };
  mapping *r = unique_mapping_with(a, stand_in::call, &mod2);
  ASSERT_EQ(r->count, 2);
  struct {
    int key;
    std::vector<int> elems;
  } groups[] = {{1, {3, 1}}, {0, {4, 2}}};
  for (auto &g : groups) {
    svalue v = get(r, make_int(g.key));
    ASSERT_EQ(v.type, SV_ARRAY);
    std::vector<int> got;
    for (int i = 0; i < v.u.arr->size; ++i) got.push_back(v.u.arr->item[i].u.number);
    EXPECT_EQ(got, g.elems);
    free_svalue(&v);
  }
  free_mapping(r);

  // String keys made from different strings of one text share a group;
  // elements without a key are left out.
  stand_in text;
  text.f = [](const svalue *v, int) -> std::optional<svalue> {
    if (v[0].u.number == 4) return std::nullopt;
    return make_malloced(v[0].u.number < 3 ? "low" : "high");
  };
  r = unique_mapping_with(a, stand_in::call, &text);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(find_string_in_mapping(r, "low")->u.arr->size, 2);
  EXPECT_EQ(find_string_in_mapping(r, "high")->u.arr->size, 1);
  free_mapping(r);

  mapping *empty = unique_mapping_with(&the_null_array, stand_in::call, &text);
  EXPECT_EQ(empty->count, 0);
  free_mapping(empty);
  free_array(a);
}

// ------------------------------------------------------------ efuns

TEST_F(MappingTest, MatchPathFindsTheLongestPrefix) {
  struct {
    std::initializer_list<std::pair<const char *, int>> m;
    const char *path;
    int expect;  // -1: undefined
  } cases[] = {
      {{{"/", 1}, {"/a/", 2}}, "/a/b", 2},
      {{{"/a", 3}}, "/a/", 3},
      {{{"/", 1}, {"/a/", 2}, {"/a/b/", 4}, {"/a/b/c", 5}}, "/a/b/c", 5},
      {{{"/", 1}, {"/a/b/", 4}}, "//a//b//c", 4},
      {{{"a/", 6}}, "a/b", 6},
      {{{"/x", 1}}, "/a/b", -1},
      {{}, "", -1},
  };
  for (auto &c : cases) {
    mapping *m = strmap(c.m);
    push_refed_mapping(m);
    copy_and_push_string(c.path);
    f_match_path();
    ASSERT_EQ(depth(), 1);
    if (c.expect < 0) {
      EXPECT_TRUE(is_undefined(*sp)) << c.path;
    } else {
      EXPECT_EQ(sp->u.number, c.expect) << c.path;
    }
    pop_stack();
  }
}

TEST_F(MappingTest, MappingEfunsOnTheStack) {
  push_number(9);
  f_allocate_mapping();
  ASSERT_EQ(sp->type, SV_MAPPING);
  EXPECT_EQ(buckets(sp->u.map), 16u);
  mapping *m = sp->u.map;
  put_str(m, "a", 1);
  put_str(m, "b", 2);

  push_mapping(m);
  f_keys();
  ASSERT_EQ(sp->type, SV_ARRAY);
  EXPECT_EQ(sp->u.arr->size, 2);
  pop_stack();

  push_mapping(m);
  f_values();
  ASSERT_EQ(sp->type, SV_ARRAY);
  EXPECT_EQ(sp->u.arr->item[0].u.number + sp->u.arr->item[1].u.number, 3);
  pop_stack();

  push_mapping(m);
  copy_and_push_string("a");
  f_map_delete();
  ASSERT_EQ(depth(), 2);
  EXPECT_EQ(sp->u.map, m);  // the result is the same mapping
  EXPECT_EQ(m->count, 1);
  pop_stack();
  EXPECT_EQ(m->ref, 1);
  pop_stack();
}

}  // namespace
