// Micro-benchmarks of the value layer's hot primitives: shared-string
// lookup and creation, value copies through the stack, array addition and
// slicing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

struct string_table_setup {
  string_table_setup() {
    hash_table_size_config = 65536;
    init_strings();
  }
};
const string_table_setup setup_once;

std::vector<std::string> names(int n, const char *prefix) {
  std::vector<std::string> v;
  v.reserve(n);
  for (int i = 0; i < n; i++) v.push_back(std::string(prefix) + std::to_string(i * 7919));
  return v;
}

// Finding an existing shared string (the compiler's and call_other's path).
void BM_SharedStringLookup(benchmark::State &state) {
  auto texts = names(static_cast<int>(state.range(0)), "identifier_");
  std::vector<char *> held;
  for (auto &t : texts) held.push_back(make_shared_string(t.c_str()));
  size_t i = 0;
  for (auto _ : state) {
    char *s = findstring(texts[i].c_str());
    benchmark::DoNotOptimize(s);
    if (++i == texts.size()) i = 0;
  }
  for (char *s : held) free_string(s);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedStringLookup)->Arg(1000)->Arg(100000);

// make_shared_string of a text that is already shared, then release.
void BM_SharedStringRef(benchmark::State &state) {
  auto texts = names(1000, "name_");
  std::vector<char *> held;
  for (auto &t : texts) held.push_back(make_shared_string(t.c_str()));
  size_t i = 0;
  for (auto _ : state) {
    char *s = make_shared_string(texts[i].c_str());
    free_string(s);
    if (++i == texts.size()) i = 0;
  }
  for (char *s : held) free_string(s);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedStringRef);

// Creating a new shared string and freeing it again.
void BM_SharedStringCreate(benchmark::State &state) {
  auto texts = names(4096, "fresh_text_");
  size_t i = 0;
  for (auto _ : state) {
    char *s = make_shared_string(texts[i].c_str());
    benchmark::DoNotOptimize(s);
    free_string(s);
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedStringCreate);

// Pushing a copy of a string value and popping it (a local load and pop).
void BM_PushPopStringValue(benchmark::State &state) {
  svalue v{SV_STRING, STR_SHARED, {}};
  v.u.string = make_shared_string("a local variable");
  for (auto _ : state) {
    push_svalue(&v);
    pop_stack();
  }
  free_svalue(&v);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushPopStringValue);

array *int_array(int n) {
  array *a = allocate_array(n);
  for (int i = 0; i < n; i++) a->item[i].u.number = i;
  return a;
}

// a + b where both operands are held elsewhere (copies every element).
void BM_ArrayAddShared(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  array *a = int_array(n), *b = int_array(n);
  for (auto _ : state) {
    ref_record(a);
    ref_record(b);
    array *r = add_array(a, b);
    free_array(r);
  }
  free_array(a);
  free_array(b);
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_ArrayAddShared)->Arg(10)->Arg(1000);

// a += ({ x }) on a private array: grows in place.
void BM_ArrayAppendInPlace(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    array *a = &the_null_array;
    for (int i = 0; i < n; i++) {
      array *one = allocate_array(1);
      one->item[0].u.number = i;
      a = add_array(a, one);
    }
    free_array(a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppendInPlace)->Arg(1000);

// a[lo..hi] of a shared array (new array) and of a private one (in place).
void BM_ArraySliceShared(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  array *a = int_array(n);
  for (auto _ : state) {
    ref_record(a);
    array *r = slice_array(a, 1, n - 2);
    free_array(r);
  }
  free_array(a);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArraySliceShared)->Arg(10)->Arg(1000);

void BM_ArraySlicePrivate(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    array *a = int_array(n);
    array *r = slice_array(a, 1, n - 2);
    free_array(r);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArraySlicePrivate)->Arg(10)->Arg(1000);

// a - b on string arrays (sort once, binary search).
void BM_ArraySubtractStrings(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  auto texts = names(n, "member_");
  array *a = allocate_array(n), *b = allocate_array(n / 2);
  for (int i = 0; i < n; i++) {
    a->item[i].type = SV_STRING;
    a->item[i].subtype = STR_SHARED;
    a->item[i].u.string = make_shared_string(texts[i].c_str());
  }
  for (int i = 0; i < n / 2; i++) assign_svalue_no_free(&b->item[i], &a->item[2 * i]);
  for (auto _ : state) {
    ref_record(a);
    ref_record(b);
    array *r = subtract_array(a, b);
    free_array(r);
  }
  free_array(a);
  free_array(b);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArraySubtractStrings)->Arg(1000);

}  // namespace
