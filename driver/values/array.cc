// Arrays: allocation and release, the shared empty array, the operations
// behind the array operators, explode/implode and the array efuns.
#include "values/array.h"

#include <cstdlib>
#include <cstring>

#include "interpreter/errors.h"
#include "startup/startup.h"
#include "values/stralloc.h"

array the_null_array = {REF_PERMANENT, 0, {}};

int num_arrays;
int total_array_size;

namespace {
inline size_t array_bytes(int n) { return sizeof(array) + sizeof(svalue) * n; }

inline int array_limit() { return max_array_size > 0xffff ? 0xffff : max_array_size; }

array *new_array(int n) {
  array *a = static_cast<array *>(xalloc(array_bytes(n)));
  a->ref = 1;
  a->size = static_cast<uint16_t>(n);
  num_arrays++;
  total_array_size += static_cast<int>(array_bytes(n));
  return a;
}
}  // namespace

array *allocate_empty_array(int n) {
  if (n < 0 || n > array_limit()) error("Illegal array size.\n");
  if (n == 0) return &the_null_array;
  return new_array(n);
}

array *allocate_array(int n) {
  array *a = allocate_empty_array(n);
  for (int i = 0; i < n; i++) a->item[i] = const0;
  return a;
}

void dealloc_array(array *a) {
  if (a == &the_null_array) return;
  for (int i = a->size - 1; i >= 0; i--) free_svalue(&a->item[i]);
  num_arrays--;
  total_array_size -= static_cast<int>(array_bytes(a->size));
  std::free(a);
}

void free_empty_array(array *a) {
  if (!unref_record(a) || a == &the_null_array) return;
  num_arrays--;
  total_array_size -= static_cast<int>(array_bytes(a->size));
  std::free(a);
}
