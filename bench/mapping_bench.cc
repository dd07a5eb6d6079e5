// Mapping primitives: insert, lookup and delete of int and string keys at
// 100k and 1M entries (the time per operation should stay roughly flat as
// the table grows), and the memory a mapping of int keys costs per entry
// beyond the key and the value themselves.
//
// String keys are shared strings made before the timing starts, as the
// interpreter hands them over; what is timed is the mapping's own work.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

enum key_kind { SPREAD_INTS, SEQUENTIAL_INTS, STRINGS };

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  max_mapping_size = 4000000;
  hash_table_size_config = 1 << 21;  // keeps making a million key strings quick
  init_strings();
}

// The keys of one benchmark, in insertion order, and a shuffled order for
// lookups and deletions (so that they do not follow the allocation order).
struct key_set {
  std::vector<svalue> keys;
  std::vector<int> probe_order;
};

const key_set &keys_for(key_kind kind, int n) {
  static std::vector<std::pair<std::pair<int, int>, key_set *>> made;
  for (auto &m : made)
    if (m.first == std::make_pair(int(kind), n)) return *m.second;
  auto *ks = new key_set;
  ks->keys.resize(n);
  for (int i = 0; i < n; ++i) {
    svalue &k = ks->keys[i];
    if (kind == STRINGS) {
      k.type = SV_STRING;
      k.subtype = STR_SHARED;
      k.u.string = make_shared_string(("player-" + std::to_string(i)).c_str());
    } else {
      k.type = SV_INT;
      k.subtype = 0;
      // Distinct, spread over the 32-bit range, or plainly 0..n-1.
      k.u.number = kind == SPREAD_INTS ? static_cast<int32_t>(uint32_t(i) * 2654435761u) : i;
    }
  }
  ks->probe_order.resize(n);
  for (int i = 0; i < n; ++i) ks->probe_order[i] = i;
  std::mt19937 rng(12345);
  std::shuffle(ks->probe_order.begin(), ks->probe_order.end(), rng);
  made.push_back({{int(kind), n}, ks});
  return *ks;
}

mapping *build(const key_set &ks) {
  mapping *m = allocate_mapping(0);
  for (const svalue &k : ks.keys) {
    svalue key = k;
    svalue *v = find_for_insert(m, &key, 0);
    v->type = SV_INT;
    v->subtype = 0;
    v->u.number = 1;
  }
  return m;
}

void per_operation(benchmark::State &state, int n) {
  // Seconds per operation, printed with an SI prefix ("36.5n" is 36.5 ns).
  state.counters["time_per_op"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Insert(benchmark::State &state, key_kind kind) {
  setup_once();
  int n = static_cast<int>(state.range(0));
  const key_set &ks = keys_for(kind, n);
  for (auto _ : state) {
    mapping *m = build(ks);
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    free_mapping(m);
    state.ResumeTiming();
  }
  per_operation(state, n);
}

void BM_Lookup(benchmark::State &state, key_kind kind) {
  setup_once();
  int n = static_cast<int>(state.range(0));
  const key_set &ks = keys_for(kind, n);
  mapping *m = build(ks);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i : ks.probe_order) {
      svalue key = ks.keys[i];
      sum += find_in_mapping(m, &key)->u.number;
    }
    if (sum != n) state.SkipWithError("a key was not found");
    benchmark::DoNotOptimize(sum);
  }
  free_mapping(m);
  per_operation(state, n);
}

void BM_Delete(benchmark::State &state, key_kind kind) {
  setup_once();
  int n = static_cast<int>(state.range(0));
  const key_set &ks = keys_for(kind, n);
  for (auto _ : state) {
    state.PauseTiming();
    mapping *m = build(ks);
    state.ResumeTiming();
    for (int i : ks.probe_order) {
      svalue key = ks.keys[i];
      mapping_delete(m, &key);
    }
    if (m->count != 0) state.SkipWithError("a key was not deleted");
    state.PauseTiming();
    free_mapping(m);
    state.ResumeTiming();
  }
  per_operation(state, n);
}

// Bytes held by malloc, counting the large blocks it maps separately (such
// as a big table).
size_t heap_in_use() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// Bytes per entry beyond the 32 bytes of key and value, for int keys.
// structure_bytes_per_entry: the node's link, its share of the table and of
// the node blocks' headers, and the record.  heap_bytes_per_entry (the first
// build in a fresh process): what malloc handed out, which also counts the
// pool's stack of free-node pointers.
void BM_BytesPerEntry(benchmark::State &state, key_kind kind) {
  setup_once();
  int n = static_cast<int>(state.range(0));
  const key_set &ks = keys_for(kind, n);
  static bool measured_heap = false;
  double heap_bytes = 0;
  double model_bytes = 0;
  for (auto _ : state) {
    int blocks_before = num_map_node_blocks;
    size_t heap_before = heap_in_use();
    mapping *m = build(ks);
    size_t heap_after = heap_in_use();
    bool fresh_pool =
        num_map_node_blocks - blocks_before >= (n + MAP_NODE_BLOCK - 1) / MAP_NODE_BLOCK;
    if (!measured_heap && fresh_pool) {
      measured_heap = true;
      heap_bytes = double(heap_after - heap_before) / n - 2 * sizeof(svalue);
    }
    double nodes = double(n) * (sizeof(map_node) + double(sizeof(void *)) / MAP_NODE_BLOCK);
    double table = (double(m->mask) + 1) * sizeof(map_node *);
    model_bytes = (nodes + table + sizeof(mapping)) / n - 2 * sizeof(svalue);
    state.counters["buckets"] = double(m->mask) + 1;
    free_mapping(m);
  }
  state.counters["structure_bytes_per_entry"] = model_bytes;
  if (heap_bytes > 0) state.counters["heap_bytes_per_entry"] = heap_bytes;
}

// The memory figure first, while the node pool is still empty.
BENCHMARK_CAPTURE(BM_BytesPerEntry, spread_int, SPREAD_INTS)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesPerEntry, sequential_int, SEQUENTIAL_INTS)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

#define SIZES ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK_CAPTURE(BM_Insert, spread_int, SPREAD_INTS) SIZES;
BENCHMARK_CAPTURE(BM_Insert, sequential_int, SEQUENTIAL_INTS) SIZES;
BENCHMARK_CAPTURE(BM_Insert, string, STRINGS) SIZES;
BENCHMARK_CAPTURE(BM_Lookup, spread_int, SPREAD_INTS) SIZES;
BENCHMARK_CAPTURE(BM_Lookup, sequential_int, SEQUENTIAL_INTS) SIZES;
BENCHMARK_CAPTURE(BM_Lookup, string, STRINGS) SIZES;
BENCHMARK_CAPTURE(BM_Delete, spread_int, SPREAD_INTS) SIZES;
BENCHMARK_CAPTURE(BM_Delete, sequential_int, SEQUENTIAL_INTS) SIZES;
BENCHMARK_CAPTURE(BM_Delete, string, STRINGS) SIZES;

}  // namespace
