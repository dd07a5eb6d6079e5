// LPC mappings: reference-counted associative arrays from any value to any
// value.  This module owns the mapping record with its chained bucket table,
// the pool of map_nodes, how keys hash and compare, the growth rule and the
// size limit, the primitives behind indexing and the mapping operators
// (lookup, insert, delete, +, +=, *, aggregates), and the mapping efuns.
//
// Keys are normalised before they are hashed, stored or looked up: a string
// key becomes a shared string (and the caller's value is changed to that
// form, so a key passed in must be a value the caller owns and frees, such
// as a stack slot), so every key hashes and compares by one machine word.
#pragma once

#include <cstdint>

#include "values/array.h"
#include "values/svalue.h"

struct object;

// One entry.  Nodes come from a pool in blocks; see new_map_node.
struct map_node {
  map_node *next;  // next node of the same bucket
  svalue key;
  svalue value;
};

struct mapping {
  uint16_t ref;      // references held (the value layer's record count)
  int32_t count;     // number of nodes
  map_node **table;  // mask + 1 bucket heads
  uint32_t mask;     // bucket count - 1; the bucket count is a power of two, at least 8
  int32_t unfilled;  // empty buckets that may still become occupied before the table doubles
};

// ------------------------------------------------------------ limits
// The configured "maximum mapping size": the cap on the entries of any
// mapping built by insertion and on the requested size of a new table.
// The start-up copies the configuration into it.
extern int max_mapping_size;
constexpr int DEFAULT_MAX_MAPPING_SIZE = 15000;

// The smallest table, and the largest: the bucket count keeps doubling for
// as long as memory allows, up to what mask and unfilled can hold.
constexpr uint32_t MAP_MIN_BUCKETS = 8;
constexpr uint64_t MAP_MAX_BUCKETS = uint64_t(1) << 31;
// Nodes are allocated in blocks of this many.
constexpr int MAP_NODE_BLOCK = 256;

// ------------------------------------------------------------ statistics
extern int num_mappings;            // mapping records in existence
extern int total_mapping_nodes;     // nodes in use
extern int64_t total_mapping_size;  // record + 4 per bucket + 20 per node
// Node blocks allocated so far (never returned to the system).
extern int num_map_node_blocks;

// For tests of the out-of-memory paths: when positive, it counts down on
// every allocation this module makes (records, tables, node blocks), and
// the allocation that brings it to 0 fails as if memory were exhausted.
extern int mapping_alloc_countdown;

// Counts every change to which entries the chains of any mapping hold, or
// in what order (an entry linked in or out, a table doubled, a mapping
// freed).  A walk that remembers an entry may go on from it while this
// stays the same.
extern uint64_t mapping_layout_changes;

// ------------------------------------------------------------ records
// A new, empty mapping with count 1 whose table fits n entries (n is cut to
// the maximum mapping size first).
mapping *allocate_mapping(int n);
// Frees every key and value, returns the nodes to the pool, frees the
// table and the record, whatever the count.
void dealloc_mapping(mapping *m);
// Drops one reference; the last one frees the mapping (dealloc_mapping).
inline void free_mapping(mapping *m) {
  if (unref_record(m)) dealloc_mapping(m);
}
// A new mapping with the same entries (each node in the same bucket, each
// chain reversed) and count 1.
mapping *copyMapping(mapping *m);

map_node *new_map_node();
void free_node(map_node *n);

// ------------------------------------------------------------ keys
// The value word of a normalised key: the integer, the float's 32 bits, or
// the address of the string or record.  Keys are equal when their words
// are (floats against floats by value).
inline int64_t map_key_word(const svalue *k) {
  switch (k->type) {
    case SV_INT:
      return k->u.number;
    case SV_FLOAT: {
      int32_t bits;
      __builtin_memcpy(&bits, &k->u.real, sizeof bits);
      return bits;
    }
    default:
      return static_cast<int64_t>(reinterpret_cast<intptr_t>(k->u.ptr));
  }
}
// The hash whose low bits pick a key's bucket.  Ints and floats: the value
// word shifted right by 4.  Strings and records: their address, mixed
// (the high half of a multiplicative hash), since blocks of one size class
// share their low address bits and would crowd a few buckets.
inline uint32_t map_word_hash(uint16_t type, int64_t word) {
  if (type & (SV_INT | SV_FLOAT)) return static_cast<uint32_t>(word >> 4);
  uint64_t w = static_cast<uint64_t>(word);
  w = (w ^ (w >> 29)) * 0x9e3779b97f4a7c15ull;
  return static_cast<uint32_t>(w >> 32);
}
inline uint32_t map_key_hash(const svalue *k) { return map_word_hash(k->type, map_key_word(k)); }
// A key stored in a node carries its whole payload word equal to its value
// word (an int or a float's bits sign-extended into it), so that a chain is
// searched with one load and one compare per node, whatever the key types.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the low half of a stored key word is the int or float itself");
inline int64_t stored_key_word(const map_node *n) {
  int64_t w;
  __builtin_memcpy(&w, &n->key.u, sizeof w);
  return w;
}
// The node of the value word w in the chain that hash h picks, or null.
// Only for a key that is not a float: against one, only the words count.
[[gnu::always_inline]] inline map_node *find_key_word(const mapping *m, int64_t w, uint32_t h) {
  for (map_node *n = m->table[h & m->mask]; n; n = n->next)
    if (stored_key_word(n) == w) return n;
  return nullptr;
}
// The value place of a key that needs no normalising (an int or a shared
// string), or null when the key is missing.  The interpreter's indexing
// takes this path inline.
[[gnu::always_inline]] inline svalue *find_plain_key(const mapping *m, const svalue *key) {
  int64_t w = key->type == SV_INT ? int64_t(key->u.number)
                                  : static_cast<int64_t>(reinterpret_cast<intptr_t>(key->u.ptr));
  map_node *n = find_key_word(m, w, map_word_hash(key->type, w));
  return n ? &n->value : nullptr;
}
// Equality of two normalised keys: floats by value, everything else by its
// value word, whatever the types (so 0 and 0.0 are the same key).
int msameval(const svalue *a, const svalue *b);
// The bucket a normalised key falls into.
uint32_t map_bucket(const mapping *m, const svalue *key);

// ------------------------------------------------------------ access
// The value stored for key, or &const0u when there is none.  Never write
// through the result of a lookup that may have missed.
svalue *find_in_mapping(mapping *m, svalue *key);
// The same, leaving the key as it is: a string that is not shared is looked
// for by its shared copy (for a key that is freed right after, such as the
// index of an indexing).
const svalue *lookup_in_mapping(mapping *m, const svalue *key);
// find_in_mapping for the keys of a mapping taken in iteration order (a
// foreach over it): each key is looked for first right after the entry
// found for the one before, as long as no mapping anywhere has had an entry
// linked in or out since.
const svalue *find_walked_key(mapping *m, const svalue *key);
// Lookup by text: only a text that is a shared string can be a key.
svalue *find_string_in_mapping(mapping *m, const char *text);
// The value place for key, inserting the key with the value const0u when it
// is missing.  With free_old the old value is freed (and set to const0u) so
// that the caller can store into the place.  Raises "Mapping exceeded
// maximum allowed size of %d.\n" when a new key would pass the maximum
// mapping size, and "Out of memory\n" when memory is exhausted; the
// mapping is left consistent either way.
svalue *find_for_insert(mapping *m, svalue *key, int free_old);
// The insertion half of find_for_insert, for a key that needs no
// normalising and was just looked for in vain: the new entry's place
// (value const0u), with the same errors.
svalue *add_missing_key(mapping *m, svalue *key);
// find_for_insert for a string key given as text, freeing any old value.
svalue *insert_in_mapping(mapping *m, const char *text);
// Helpers for driver code that builds mappings of named fields.
void add_mapping_pair(mapping *m, const char *key, int32_t value);
void add_mapping_string(mapping *m, const char *key, const char *value);    // a new shared copy
void add_mapping_shared_string(mapping *m, const char *key, char *shared);  // adds a reference
void add_mapping_malloced_string(mapping *m, const char *key,
                                 char *malloced);                  // takes the caller's reference
void add_mapping_object(mapping *m, const char *key, object *ob);  // adds a reference
void add_mapping_array(mapping *m, const char *key, array *arr);   // adds a reference
// Removes the key's entry if there is one.
void mapping_delete(mapping *m, svalue *key);

// All keys, and all values, in iteration order (highest bucket first, each
// chain from its head), at corresponding indexes.
array *mapping_indices(mapping *m);
array *mapping_values(mapping *m);

// Calls visit for every node in iteration order until it returns non-zero.
// The visitor may delete the node it is given, but must not insert into the
// mapping or delete other nodes.
void mapTraverse(mapping *m, int (*visit)(mapping *, map_node *, void *), void *data);
// Doubles the table; 1 on success, 0 when memory is exhausted (the mapping
// is then unchanged).
int growMap(mapping *m);

// ------------------------------------------------------------ operators
// m1 + m2: a new mapping with both; on equal keys m2's value wins.  The
// operands are not changed and keep their references.
mapping *add_mapping(mapping *m1, mapping *m2);
// m1 += m2: m1 receives every entry of m2, overwriting equal keys.
void absorb_mapping(mapping *m1, mapping *m2);
// m1 * m2: maps each key of m1 whose value is a key of m2 to m2's value for
// it.  With copy, the result is a new mapping (count 1) and m1 is unchanged;
// without, m1 itself is changed and returned (no new reference).
mapping *compose_mapping(mapping *m1, mapping *m2, int copy);
// ([ k1 : v1, ... ]) from the top n values of the value stack (keys and
// values alternating, the first key deepest).  The values are moved into
// the mapping and popped; the result has count 1 and is not pushed.  On an
// error the values not yet taken stay on the stack for the unwinding.
mapping *load_mapping_from_aggregate(int n);

// ------------------------------------------------------------ callbacks
// The operations that call back into LPC take the call as a plain function
// (value_callback, array.h): it consumes the values pushed for it and
// returns the result, or null when the call yielded none.  The efuns pass a
// thunk around the efun callback protocol.
//
// filter: a new mapping with the entries for which the callback, called
// with the key and the value, yields something other than the integer 0; a
// call that yields nothing skips the rest of its bucket.
mapping *filter_mapping_with(mapping *m, value_callback cb, void *context);
// map: a copy of m whose values are the callback's results for (key,
// value); a call that yields nothing leaves the value and skips the rest of
// its bucket.
mapping *map_mapping_with(mapping *m, value_callback cb, void *context);
// unique_mapping: the elements of a grouped by the key the callback yields
// for each (called with the element); each group's value lists its
// elements last first.  Elements without a key are left out.
mapping *unique_mapping_with(array *a, value_callback cb, void *context);

// The value layer's element lvalue (m[key] = ...): find_for_insert.
svalue *mapping_lvalue_place(mapping *m, svalue *key);

// ------------------------------------------------------------ efuns
void f_allocate_mapping();
void f_keys();
void f_values();
void f_map_delete();
void f_unique_mapping();
void f_match_path();
// filter and map share their handlers with arrays and strings; those call
// these when the first argument is a mapping (arguments as for a handler).
void filter_mapping();
void map_mapping();
