// LPC mappings: the record, its chained bucket table, the node pool, the
// growth rule, the primitives behind indexing and the mapping operators.
// The mapping efuns follow at the end.
//
// Invariants every operation keeps, on its error paths too:
// - the bucket count (mask + 1) is a power of two, at least 8;
// - a node sits in bucket hash(key) & mask, new nodes at the head of a chain;
// - unfilled goes down by one for every bucket that becomes occupied and up
//   by one for every bucket that becomes empty; the table doubles when an
//   insertion would use up the last of it;
// - count, total_mapping_nodes and total_mapping_size match the nodes and
//   buckets that exist.
#include "values/mapping.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/pool.h"
#include "base/error.h"
#include "bytecode/instrs.h"
#include "values/array.h"
#include "values/stralloc.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESMO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESMO_ASAN 1
#endif
#endif
#ifdef TESMO_ASAN
#include <sanitizer/asan_interface.h>
#define POISON_NODE(n) ASAN_POISON_MEMORY_REGION(&(n)->key, 2 * sizeof(svalue))
#define UNPOISON_NODE(n) ASAN_UNPOISON_MEMORY_REGION(&(n)->key, 2 * sizeof(svalue))
#else
#define POISON_NODE(n) ((void)0)
#define UNPOISON_NODE(n) ((void)0)
#endif

int max_mapping_size = DEFAULT_MAX_MAPPING_SIZE;

int num_mappings;
int total_mapping_nodes;
int64_t total_mapping_size;
int num_map_node_blocks;
int mapping_alloc_countdown;
uint64_t mapping_layout_changes;

// The byte figures the statistics charge per bucket and per node.
constexpr int64_t BUCKET_STAT_BYTES = 4;
constexpr int64_t NODE_STAT_BYTES = 20;

namespace {

// ------------------------------------------------------------ allocation
// Every allocation of this module can fail without stopping the driver, so
// that a mapping too large for the memory left raises an LPC error instead.

bool injected_failure() { return mapping_alloc_countdown > 0 && --mapping_alloc_countdown == 0; }

void *map_malloc(size_t size) { return injected_failure() ? nullptr : pool_try_alloc(size); }

void *map_calloc(size_t n, size_t size) {
  if (injected_failure()) return nullptr;
  void *p = pool_try_alloc(n * size);
  if (p) std::memset(p, 0, n * size);
  return p;
}

void *map_realloc(void *p, size_t old_size, size_t size) {
  return injected_failure() ? nullptr : pool_try_realloc(p, old_size, size);
}

// ------------------------------------------------------------ the node pool
struct node_block {
  node_block *next;
  map_node nodes[MAP_NODE_BLOCK];
};

node_block *mapping_node_blocks;

// The free nodes, as a stack of pointers: taking one is a read from this
// array, not from the node itself, so building a mapping out of nodes that
// lie scattered over the pool does not wait on one cache miss after
// another.  It has room for every node ever allocated, so returning a node
// never needs memory.
map_node **free_nodes;
size_t num_free_nodes;
size_t free_nodes_room;

// A node from the pool, or null when a new block cannot be allocated.
map_node *try_new_node() {
  if (num_free_nodes) {
    map_node *n = free_nodes[--num_free_nodes];
    UNPOISON_NODE(n);
    return n;
  }
  size_t all = (size_t(num_map_node_blocks) + 1) * MAP_NODE_BLOCK;
  if (all > free_nodes_room) {
    size_t want = std::max(all, 2 * free_nodes_room);
    auto *room = static_cast<map_node **>(
        map_realloc(free_nodes, free_nodes_room * sizeof(map_node *), want * sizeof(map_node *)));
    if (!room) return nullptr;
    free_nodes = room;
    free_nodes_room = want;
  }
  auto *b = static_cast<node_block *>(map_malloc(sizeof(node_block)));
  if (!b) return nullptr;
  b->next = mapping_node_blocks;
  mapping_node_blocks = b;
  ++num_map_node_blocks;
  // The first node is handed out, the other 255 are taken in address order.
  for (int i = MAP_NODE_BLOCK - 1; i >= 1; --i) {
    POISON_NODE(&b->nodes[i]);
    free_nodes[num_free_nodes++] = &b->nodes[i];
  }
  return &b->nodes[0];
}

// ------------------------------------------------------------ keys
inline bool same_key(const svalue *a, const svalue *b) {
  if (a->type == SV_FLOAT && b->type == SV_FLOAT) return a->u.real == b->u.real;
  return map_key_word(a) == map_key_word(b);
}

// Turns a string key into its shared form in place (creating the shared
// string).
void share_key(svalue *key) {
  if (key->type != SV_STRING || key->subtype == STR_SHARED) return;
  char *s = make_shared_string(key->u.string);
  free_string_svalue(key);
  key->subtype = STR_SHARED;
  key->u.string = s;
}

// For lookups: a string key that is not in the shared string table cannot
// be a key of any mapping.  Otherwise the key is changed to the shared form,
// as for insertion.  False when the key cannot be present.
[[gnu::noinline]] bool share_string_for_lookup(svalue *key) {
  char *s = findstring(key->u.string);
  if (!s) return false;
  ref_string(s);
  free_string_svalue(key);
  key->subtype = STR_SHARED;
  key->u.string = s;
  return true;
}
inline bool share_key_for_lookup(svalue *key) {
  if (key->type != SV_STRING || key->subtype == STR_SHARED) return true;
  return share_string_for_lookup(key);
}

// A float key against the chain: floats by value, other keys by word.
map_node *find_float_key(const mapping *m, const svalue *key, uint32_t h) {
  for (map_node *n = m->table[h & m->mask]; n; n = n->next)
    if (same_key(&n->key, key)) return n;
  return nullptr;
}

inline map_node *find_node(const mapping *m, const svalue *key, uint32_t h) {
  if (key->type == SV_FLOAT) return find_float_key(m, key, h);
  return find_key_word(m, map_key_word(key), h);
}

map_node *find_node(const mapping *m, const svalue *key) {
  return find_node(m, key, map_key_hash(key));
}

// Gives a key just stored in a node its whole word (see stored_key_word).
inline void store_key_word(map_node *n) {
  int64_t w = map_key_word(&n->key);
  __builtin_memcpy(&n->key.u, &w, sizeof w);
}

inline int64_t buckets_of(const mapping *m) { return int64_t(m->mask) + 1; }

inline int32_t fill_budget(uint64_t buckets) { return static_cast<int32_t>(buckets * 80 / 100); }

// Doubles the table and splits every chain in one pass: a node whose hash
// has the bit of the old bucket count set moves to the head of bucket
// i + old count.  False, with the mapping unchanged, when memory or the
// width of mask is exhausted.
// What the record promises (mapping.h): a power-of-two table of at least
// MAP_MIN_BUCKETS buckets, a count that is never negative.
[[maybe_unused]] bool record_holds(const mapping *m) {
  int64_t b = buckets_of(m);
  return m->table && b >= MAP_MIN_BUCKETS && (b & (b - 1)) == 0 && m->count >= 0;
}

// And over the whole table: each node in its key's bucket, string keys
// shared, the count the number of nodes.  A walk of every node: checked
// where the table is rebuilt anyway.
[[maybe_unused]] bool table_holds(const mapping *m) {
  if (!record_holds(m)) return false;
  int64_t nodes = 0;
  for (int64_t i = 0; i < buckets_of(m); ++i)
    for (const map_node *n = m->table[i]; n; n = n->next) {
      if ((map_key_hash(&n->key) & m->mask) != i) return false;
      if (n->key.type == SV_STRING && n->key.subtype != STR_SHARED) return false;
      if (stored_key_word(n) != map_key_word(&n->key)) return false;
      ++nodes;
    }
  return nodes == m->count;
}

bool double_table(mapping *m) {
  uint64_t old_count = buckets_of(m);
  if (old_count * 2 > MAP_MAX_BUCKETS) return false;
  auto *t = static_cast<map_node **>(
      map_realloc(m->table, old_count * sizeof(map_node *), 2 * old_count * sizeof(map_node *)));
  if (!t) return false;
  std::memset(t + old_count, 0, old_count * sizeof(map_node *));
  m->table = t;
  m->unfilled = fill_budget(old_count);
  uint32_t bit = static_cast<uint32_t>(old_count);
  for (uint64_t i = 0; i < old_count; ++i) {
    if (!t[i]) continue;
    map_node **pp = &t[i];
    map_node **upper = &t[i + old_count];
    while (map_node *n = *pp) {
      if (map_word_hash(n->key.type, stored_key_word(n)) & bit) {
        *pp = n->next;
        if (!*upper) --m->unfilled;
        n->next = *upper;
        *upper = n;
      } else {
        pp = &n->next;
      }
    }
    if (!t[i]) ++m->unfilled;
  }
  m->mask = static_cast<uint32_t>(2 * old_count - 1);
  ++mapping_layout_changes;
  total_mapping_size += static_cast<int64_t>(old_count) * BUCKET_STAT_BYTES;
  assert(table_holds(m));
  return true;
}

// The message an out-of-memory insertion raises, per caller.
const char *const MSG_OUT_OF_MEMORY = "Out of memory\n";

[[noreturn]] void size_error() {
  error("Mapping exceeded maximum allowed size of %d.\n", max_mapping_size);
}

// Adds a node for a normalised key that is not in the mapping; h is its hash.
[[gnu::always_inline]] inline svalue *add_key(mapping *m, svalue *key, uint32_t h, bool check_size,
                                              const char *oom, bool *created) {
  uint32_t i = h & m->mask;
  // The limit is checked before anything changes, so a refused insertion
  // does not spend the fill budget: repeated attempts at the cap must not
  // make the table grow.
  if (check_size && m->count >= max_mapping_size) size_error();
  map_node *node = try_new_node();
  if (!node) error("%s", oom);
  if (!m->table[i] && m->unfilled-- == 1) {
    if (!double_table(m)) {
      // Later insertions try again only after mask more buckets fill.
      m->unfilled = static_cast<int32_t>(m->mask);
      free_node(node);
      error("%s", oom);
    }
    i = h & m->mask;
  }
  assign_svalue_no_free(&node->key, key);
  store_key_word(node);
  node->value = const0u;
  node->next = m->table[i];
  m->table[i] = node;
  ++mapping_layout_changes;
  ++m->count;
  ++total_mapping_nodes;
  total_mapping_size += NODE_STAT_BYTES;
  if (created) *created = true;
  assert(record_holds(m));
  return &node->value;
}

// Insertion of a normalised key.  check_size: the maximum mapping size
// applies.  oom: the message for exhausted memory.  Either error leaves the
// mapping consistent: unchanged, or grown without the new key.
// created, when given, tells whether the key was new.
svalue *insert_key(mapping *m, svalue *key, bool free_old, bool check_size, const char *oom,
                   bool *created = nullptr) {
  uint32_t h = map_key_hash(key);
  if (created) *created = false;
  if (map_node *n = find_node(m, key, h)) {
    if (free_old) {
      free_svalue(&n->value);
      n->value = const0u;
    }
    return &n->value;
  }
  return add_key(m, key, h, check_size, oom, created);
}

// Unlinks and frees the node of key; false when there is none.
bool remove_key(mapping *m, const svalue *key) {
  uint32_t i = map_bucket(m, key);
  bool by_value = key->type == SV_FLOAT;
  int64_t w = map_key_word(key);
  for (map_node **pp = &m->table[i]; *pp; pp = &(*pp)->next) {
    map_node *n = *pp;
    if (by_value ? !same_key(&n->key, key) : stored_key_word(n) != w) continue;
    *pp = n->next;
    ++mapping_layout_changes;
    if (!m->table[i]) ++m->unfilled;
    --m->count;
    --total_mapping_nodes;
    total_mapping_size -= NODE_STAT_BYTES;
    free_svalue(&n->key);
    free_svalue(&n->value);
    free_node(n);
    assert(record_holds(m));
    return true;
  }
  return false;
}

// A record and a table of the given bucket count, or null.
mapping *new_mapping_record(uint64_t buckets, const char *record_msg, const char *table_msg) {
  auto *m = static_cast<mapping *>(map_malloc(sizeof(mapping)));
  if (!m) error("%s", record_msg);
  m->table = static_cast<map_node **>(map_calloc(buckets, sizeof(map_node *)));
  if (!m->table) {
    pool_free(m, sizeof(mapping));
    error("%s", table_msg);
  }
  m->ref = 1;
  m->count = 0;
  m->mask = static_cast<uint32_t>(buckets - 1);
  m->unfilled = fill_budget(buckets);
  ++num_mappings;
  total_mapping_size +=
      static_cast<int64_t>(sizeof(mapping)) + static_cast<int64_t>(buckets) * BUCKET_STAT_BYTES;
  return m;
}

// Frees a mapping when an error unwinds past the code that owns it.
struct mapping_guard {
  mapping *m;
  ~mapping_guard() {
    if (m) free_mapping(m);
  }
  mapping *release() {
    mapping *r = m;
    m = nullptr;
    return r;
  }
};

}  // namespace

// ------------------------------------------------------------ the pool
map_node *new_map_node() {
  map_node *n = try_new_node();
  if (!n) error("%s", MSG_OUT_OF_MEMORY);
  return n;
}

void free_node(map_node *n) {
  // More free nodes than were ever allocated: one was returned twice.
  if (num_free_nodes >= free_nodes_room) fatal("free_node: a mapping node was freed twice.\n");
  POISON_NODE(n);
  free_nodes[num_free_nodes++] = n;
}

// ------------------------------------------------------------ records
mapping *allocate_mapping(int n) {
  if (n > max_mapping_size) n = max_mapping_size;
  uint64_t buckets = MAP_MIN_BUCKETS;
  if (n > static_cast<int>(MAP_MIN_BUCKETS))
    while (buckets <= static_cast<uint64_t>(n)) buckets <<= 1;
  return new_mapping_record(buckets, "Allocate_mapping - out of memory.\n",
                            "Allocate_mapping 2 - out of memory.\n");
}

void dealloc_mapping(mapping *m) {
  ++mapping_layout_changes;
  int64_t buckets = buckets_of(m);
  for (int64_t i = 0; i < buckets; ++i) {
    map_node *n = m->table[i];
    while (n) {
      map_node *next = n->next;
      free_svalue(&n->key);
      free_svalue(&n->value);
      free_node(n);
      n = next;
    }
  }
  --num_mappings;
  total_mapping_nodes -= m->count;
  total_mapping_size -= static_cast<int64_t>(sizeof(mapping)) + buckets * BUCKET_STAT_BYTES +
                        int64_t(m->count) * NODE_STAT_BYTES;
  pool_free(m->table, buckets * sizeof(map_node *));
  pool_free(m, sizeof(mapping));
}

mapping *copyMapping(mapping *m) {
  uint64_t buckets = buckets_of(m);
  mapping *c = new_mapping_record(buckets, "copyMapping - out of memory.\n",
                                  "copyMapping 2 - out of memory.\n");
  c->unfilled = m->unfilled;
  mapping_guard guard{c};
  for (uint64_t i = 0; i < buckets; ++i) {
    for (map_node *n = m->table[i]; n; n = n->next) {
      map_node *copy = new_map_node();
      assign_svalue_no_free(&copy->key, &n->key);
      assign_svalue_no_free(&copy->value, &n->value);
      copy->next = c->table[i];
      c->table[i] = copy;
      ++c->count;
      ++total_mapping_nodes;
      total_mapping_size += NODE_STAT_BYTES;
    }
  }
  return guard.release();
}

// ------------------------------------------------------------ keys
int msameval(const svalue *a, const svalue *b) { return same_key(a, b); }

uint32_t map_bucket(const mapping *m, const svalue *key) { return map_key_hash(key) & m->mask; }

// ------------------------------------------------------------ access
const svalue *lookup_in_mapping(mapping *m, const svalue *key) {
  map_node *n;
  if (key->type == SV_STRING && key->subtype != STR_SHARED) {
    // Found by its shared copy; with none, no mapping has the key.
    char *s = findstring(key->u.string);
    if (!s) return &const0u;
    int64_t w = static_cast<int64_t>(reinterpret_cast<intptr_t>(s));
    n = find_key_word(m, w, map_word_hash(SV_STRING, w));
  } else if (key->type == SV_FLOAT) {
    n = find_float_key(m, key, map_key_hash(key));
  } else {
    int64_t w = map_key_word(key);
    n = find_key_word(m, w, map_word_hash(key->type, w));
  }
  return n ? &n->value : &const0u;
}

svalue *find_in_mapping(mapping *m, svalue *key) {
  if (!share_key_for_lookup(key)) return const_cast<svalue *>(&const0u);
  return const_cast<svalue *>(lookup_in_mapping(m, key));
}

namespace {
// Where the last walk by find_walked_key stood: the node it found in m, as
// the layout of every mapping was then.
struct {
  const mapping *m;
  map_node *node;
  uint64_t changes;
} walk;

// The node after n in iteration order (the rest of its chain, then the
// next lower bucket that holds any), or null.
map_node *next_in_order(const mapping *m, const map_node *n) {
  if (n->next) return n->next;
  for (uint32_t b = map_word_hash(n->key.type, stored_key_word(n)) & m->mask; b-- > 0;)
    if (m->table[b]) return m->table[b];
  return nullptr;
}
}  // namespace

const svalue *find_walked_key(mapping *m, const svalue *key) {
  if (key->type == SV_FLOAT) {
    walk.m = nullptr;
    return find_in_mapping(m, const_cast<svalue *>(key));
  }
  int64_t w = map_key_word(key);
  map_node *n = nullptr;
  // Nothing was linked in or out anywhere since the last node was found:
  // the node after it is this key's when its word is this key's.
  if (walk.m == m && walk.changes == mapping_layout_changes) {
    n = next_in_order(m, walk.node);
    if (n && stored_key_word(n) != w) n = nullptr;
  }
  if (!n) n = find_key_word(m, w, map_word_hash(key->type, w));
  if (!n) {
    walk.m = nullptr;
    return &const0u;
  }
  walk.m = m;
  walk.node = n;
  walk.changes = mapping_layout_changes;
  return &n->value;
}

svalue *find_string_in_mapping(mapping *m, const char *text) {
  char *s = findstring(text);
  if (!s) return const_cast<svalue *>(&const0u);
  svalue key;
  set_string(&key, s, STR_SHARED);
  map_node *n = find_node(m, &key);
  return n ? &n->value : const_cast<svalue *>(&const0u);
}

svalue *add_missing_key(mapping *m, svalue *key) {
  return add_key(m, key, map_key_hash(key), true, MSG_OUT_OF_MEMORY, nullptr);
}

svalue *find_for_insert(mapping *m, svalue *key, int free_old) {
  share_key(key);
  return insert_key(m, key, free_old, true, MSG_OUT_OF_MEMORY);
}

svalue *insert_in_mapping(mapping *m, const char *text) {
  svalue key;
  set_string(&key, make_shared_string(text), STR_SHARED);
  struct key_guard {
    svalue *k;
    ~key_guard() { free_svalue(k); }
  } guard{&key};
  return insert_key(m, &key, true, true, MSG_OUT_OF_MEMORY);
}

void add_mapping_pair(mapping *m, const char *key, int32_t value) {
  svalue *v = insert_in_mapping(m, key);
  set_int(v, value);
}

void add_mapping_string(mapping *m, const char *key, const char *value) {
  svalue *v = insert_in_mapping(m, key);
  set_string(v, make_shared_string(value), STR_SHARED);
}

void add_mapping_shared_string(mapping *m, const char *key, char *shared) {
  svalue *v = insert_in_mapping(m, key);
  set_string(v, ref_string(shared), STR_SHARED);
}

void add_mapping_malloced_string(mapping *m, const char *key, char *malloced) {
  svalue *v;
  try {
    v = insert_in_mapping(m, key);
  } catch (...) {
    free_malloced_string(malloced);
    throw;
  }
  set_string(v, malloced, STR_MALLOC);
}

void add_mapping_object(mapping *m, const char *key, object *ob) {
  svalue *v = insert_in_mapping(m, key);
  ref_record(ob);
  v->type = SV_OBJECT;
  v->subtype = 0;
  v->u.ob = ob;
}

void add_mapping_array(mapping *m, const char *key, array *arr) {
  svalue *v = insert_in_mapping(m, key);
  ref_record(arr);
  set_array(v, arr);
}

void mapping_delete(mapping *m, svalue *key) {
  if (!share_key_for_lookup(key)) return;
  remove_key(m, key);
}

// Fills a new array from one field of every node, in iteration order.
static array *node_fields(mapping *m, bool values) {
  array *a = allocate_empty_array(m->count);
  int k = 0;
  for (int64_t i = buckets_of(m) - 1; i >= 0; --i)
    for (map_node *n = m->table[i]; n; n = n->next)
      assign_svalue_no_free(&a->item[k++], values ? &n->value : &n->key);
  return a;
}

array *mapping_indices(mapping *m) { return node_fields(m, false); }
array *mapping_values(mapping *m) { return node_fields(m, true); }

void mapTraverse(mapping *m, int (*visit)(mapping *, map_node *, void *), void *data) {
  for (int64_t i = buckets_of(m) - 1; i >= 0; --i) {
    for (map_node *n = m->table[i]; n;) {
      map_node *next = n->next;
      if (visit(m, n, data)) return;
      n = next;
    }
  }
}

int growMap(mapping *m) { return double_table(m) ? 1 : 0; }

// ------------------------------------------------------------ operators
mapping *add_mapping(mapping *m1, mapping *m2) {
  // Copy the larger operand, then insert the other's entries: m2's values
  // win on equal keys whichever was copied.
  bool copy_first = m1->count >= m2->count;
  mapping *big = copy_first ? m1 : m2;
  mapping *small = copy_first ? m2 : m1;
  mapping_guard result{copyMapping(big)};
  if (small->count == 0) return result.release();
  for (int64_t i = buckets_of(small) - 1; i >= 0; --i) {
    for (map_node *n = small->table[i]; n; n = n->next) {
      bool created;
      svalue *place = insert_key(result.m, &n->key, false, true, MSG_OUT_OF_MEMORY, &created);
      if (copy_first)
        assign_svalue(place, &n->value);
      else if (created)
        assign_svalue_no_free(place, &n->value);  // a key only m1 has
    }
  }
  return result.release();
}

void absorb_mapping(mapping *m1, mapping *m2) {
  if (m1 == m2) return;  // every key is there already, with its own value
  for (int64_t i = buckets_of(m2) - 1; i >= 0; --i)
    for (map_node *n = m2->table[i]; n; n = n->next)
      assign_svalue(insert_key(m1, &n->key, false, true, MSG_OUT_OF_MEMORY), &n->value);
}

mapping *compose_mapping(mapping *m1, mapping *m2, int copy) {
  mapping_guard result{copy ? copyMapping(m1) : nullptr};
  mapping *m = copy ? result.m : m1;
  // Composing a mapping with itself in place must look the values up in
  // the mapping as it was, not as it is being rewritten.
  mapping_guard snapshot{(!copy && m1 == m2) ? copyMapping(m2) : nullptr};
  mapping *lookup = snapshot.m ? snapshot.m : m2;
  for (int64_t i = buckets_of(m) - 1; i >= 0; --i) {
    map_node **pp = &m->table[i];
    while (map_node *n = *pp) {
      share_key(&n->value);
      map_node *hit = find_node(lookup, &n->value);
      if (hit) {
        assign_svalue(&n->value, &hit->value);
        pp = &n->next;
        continue;
      }
      *pp = n->next;
      ++mapping_layout_changes;
      if (!m->table[i]) ++m->unfilled;
      --m->count;
      --total_mapping_nodes;
      total_mapping_size -= NODE_STAT_BYTES;
      free_svalue(&n->key);
      free_svalue(&n->value);
      free_node(n);
    }
  }
  return copy ? result.release() : m1;
}

mapping *load_mapping_from_aggregate(int n) {
  int pairs = n / 2;
  mapping_guard result{allocate_mapping(pairs)};
  svalue *base = sp - n + 1;
  for (int k = 0; k < pairs; ++k) {
    svalue *key = base + 2 * k;
    svalue *val = key + 1;
    share_key(key);
    svalue *place = insert_key(result.m, key, true, true, MSG_OUT_OF_MEMORY);
    *place = *val;  // moved: the stack slot no longer owns it
    *val = const0;
  }
  mapping *m = result.release();
  pop_n_elems(n);
  return m;
}

// The value layer's element lvalue: finds or inserts the key.
svalue *mapping_lvalue_place(mapping *m, svalue *key) { return find_for_insert(m, key, 0); }

// ------------------------------------------------------------ callbacks
namespace {

// A copy whose chains keep the original order, so that walking it visits
// the entries exactly as walking the original would.
mapping *copy_in_order(mapping *m) {
  uint64_t buckets = buckets_of(m);
  mapping *c = new_mapping_record(buckets, "copyMapping - out of memory.\n",
                                  "copyMapping 2 - out of memory.\n");
  c->unfilled = m->unfilled;
  mapping_guard guard{c};
  for (uint64_t i = 0; i < buckets; ++i) {
    map_node **tail = &c->table[i];
    for (map_node *n = m->table[i]; n; n = n->next) {
      map_node *copy = new_map_node();
      assign_svalue_no_free(&copy->key, &n->key);
      assign_svalue_no_free(&copy->value, &n->value);
      copy->next = nullptr;
      *tail = copy;
      tail = &copy->next;
      ++c->count;
      ++total_mapping_nodes;
      total_mapping_size += NODE_STAT_BYTES;
    }
  }
  return guard.release();
}

const char *const MSG_FILTER_OUT_OF_MEMORY = "Out of memory in filter_mapping\n";

// Calls cb with copies of a node's key and value pushed.
svalue *call_with_entry(map_node *n, value_callback cb, void *context) {
  push_svalue(&n->key);
  push_svalue(&n->value);
  return cb(context, 2);
}

}  // namespace

mapping *filter_mapping_with(mapping *m, value_callback cb, void *context) {
  // A callback may change the argument when others hold it too; the walk
  // then goes over a private copy in the same order.
  mapping *walk = m;
  if (m->ref > 1) {
    walk = copy_in_order(m);
  } else {
    ref_record(m);
  }
  mapping_guard walk_ref{walk};
  mapping_guard result{allocate_mapping(0)};
  for (int64_t i = buckets_of(walk) - 1; i >= 0; --i) {
    for (map_node *n = walk->table[i]; n; n = n->next) {
      svalue *r = call_with_entry(n, cb, context);
      if (!r) break;  // the rest of this bucket is skipped
      if (r->type == SV_INT && r->u.number == 0) continue;
      assign_svalue(insert_key(result.m, &n->key, false, true, MSG_FILTER_OUT_OF_MEMORY),
                    &n->value);
    }
  }
  return result.release();
}

mapping *map_mapping_with(mapping *m, value_callback cb, void *context) {
  mapping_guard result{copyMapping(m)};
  mapping *c = result.m;
  for (int64_t i = buckets_of(c) - 1; i >= 0; --i) {
    for (map_node *n = c->table[i]; n; n = n->next) {
      svalue *r = call_with_entry(n, cb, context);
      if (!r) break;  // the entry keeps its value, the rest of the bucket is skipped
      assign_svalue(&n->value, r);
    }
  }
  return result.release();
}

namespace {

// One group of unique_mapping: the elements (by index) whose keys are equal.
struct unique_group {
  unique_group *next;  // next group of the same bucket
  svalue key;
  std::vector<int> members;
};

// The scratch table of groups; frees its keys however the efun ends.
struct unique_table {
  std::vector<unique_group *> buckets;
  std::vector<unique_group *> groups;  // in the order they were started
  uint32_t mask;
  explicit unique_table(int n) {
    uint64_t size = MAP_MIN_BUCKETS;
    if (n > static_cast<int>(MAP_MIN_BUCKETS))
      while (size <= static_cast<uint64_t>(n)) size <<= 1;
    buckets.assign(size, nullptr);
    mask = static_cast<uint32_t>(size - 1);
  }
  ~unique_table() {
    for (unique_group *g : groups) {
      free_svalue(&g->key);
      delete g;
    }
  }
  unique_group *group_for(const svalue *key) {
    uint32_t i = map_key_hash(key) & mask;
    for (unique_group *g = buckets[i]; g; g = g->next)
      if (same_key(&g->key, key)) return g;
    groups.reserve(groups.size() + 1);  // what may fail, fails before anything changes
    auto *g = new unique_group{buckets[i], const0, {}};
    assign_svalue_no_free(&g->key, key);
    buckets[i] = g;
    groups.push_back(g);
    return g;
  }
};

}  // namespace

mapping *unique_mapping_with(array *a, value_callback cb, void *context) {
  if (a->size == 0) return allocate_mapping(0);
  std::optional<unique_table> scratch;
  try {
    scratch.emplace(a->size);
  } catch (const std::bad_alloc &) {
    error("Unique_mapping - Out of memory.\n");
  }
  unique_table &groups = *scratch;
  // Backwards, so each group lists its elements last first.
  for (int i = a->size - 1; i >= 0; --i) {
    push_svalue(&a->item[i]);
    svalue *r = cb(context, 1);
    if (!r) continue;  // no key: the element is left out
    svalue key;
    assign_svalue_no_free(&key, r);
    struct key_guard {
      svalue *k;
      ~key_guard() { free_svalue(k); }
    } guard{&key};
    share_key(&key);
    try {
      groups.group_for(&key)->members.push_back(i);
    } catch (const std::bad_alloc &) {
      error("Unique_mapping - Out of memory.\n");
    }
  }
  int64_t want = 2 * static_cast<int64_t>(groups.groups.size());
  mapping_guard result{allocate_mapping(want > INT32_MAX ? INT32_MAX : static_cast<int>(want))};
  for (unique_group *g : groups.groups) {
    int k = static_cast<int>(g->members.size());
    array *elems = allocate_empty_array(k);
    for (int j = 0; j < k; ++j) assign_svalue_no_free(&elems->item[j], &a->item[g->members[j]]);
    svalue v;
    set_array(&v, elems);
    svalue *place;
    try {
      place = insert_key(result.m, &g->key, true, false, MSG_OUT_OF_MEMORY);
    } catch (...) {
      free_array(elems);
      throw;
    }
    *place = v;
  }
  return result.release();
}

// ------------------------------------------------------------ efuns
namespace {

// Replaces the efun's num_arg arguments, starting at arg, by a mapping
// (taking the caller's reference).
void replace_args_with_mapping(int num_arg, mapping *m) {
  pop_n_elems(num_arg);
  push_refed_mapping(m);
}

}  // namespace

void f_allocate_mapping() {
  mapping *m = allocate_mapping(sp->u.number);
  set_mapping(sp, m);
}

void f_keys() {
  array *a = mapping_indices(sp->u.map);
  free_mapping(sp->u.map);
  set_array(sp, a);
}

void f_values() {
  array *a = mapping_values(sp->u.map);
  free_mapping(sp->u.map);
  set_array(sp, a);
}

void f_map_delete() {
  mapping_delete((sp - 1)->u.map, sp);
  pop_stack();  // the mapping stays as the result
}

void f_match_path() {
  mapping *m = (sp - 1)->u.map;
  const char *path = sp->u.string;
  const svalue *found = &const0u;
  std::string prefix;
  const char *p = path;
  if (*p == '/') {
    while (*p == '/') ++p;
    prefix = "/";
    svalue *v = find_string_in_mapping(m, prefix.c_str());
    if (v != &const0u) found = v;
  }
  while (*p) {
    const char *end = p;
    while (*end && *end != '/') ++end;
    prefix.append(p, end);
    p = end;
    while (*p == '/') ++p;
    if (*p) prefix += '/';  // trailing slashes are dropped
    svalue *v = find_string_in_mapping(m, prefix.c_str());
    if (v != &const0u) found = v;
  }
  svalue result;
  assign_svalue_no_free(&result, found);
  pop_2_elems();
  *++sp = result;
}

void filter_mapping() {
  svalue *arg = sp - st_num_arg + 1;
  function_to_call ftc;
  process_efun_callback(2, &ftc, F_FILTER);
  mapping *m = filter_mapping_with(arg->u.map, efun_callback_thunk, &ftc);
  replace_args_with_mapping(st_num_arg, m);
}

void map_mapping() {
  svalue *arg = sp - st_num_arg + 1;
  function_to_call ftc;
  process_efun_callback(2, &ftc, F_MAP);
  mapping *m = map_mapping_with(arg->u.map, efun_callback_thunk, &ftc);
  replace_args_with_mapping(st_num_arg, m);
}

void f_unique_mapping() {
  svalue *arg = sp - st_num_arg + 1;
  function_to_call ftc;
  process_efun_callback(2, &ftc, F_UNIQUE_MAPPING);
  mapping *m = unique_mapping_with(arg->u.arr, efun_callback_thunk, &ftc);
  replace_args_with_mapping(st_num_arg, m);
}
