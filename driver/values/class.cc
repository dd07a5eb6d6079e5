// Class values: allocation and release.
#include "values/class.h"

#include <cstdlib>

#include "base/pool.h"

namespace {
// Builds class values with their members stored behind the header; new_class leaves those members
// unset, so both allocators fill every one before returning.
inline size_t class_bytes(int n) { return sizeof(class_value) + sizeof(svalue) * n; }

class_value *new_class(int n) {
  class_value *c = static_cast<class_value *>(pool_alloc(class_bytes(n)));
  c->ref = 1;
  c->size = static_cast<uint16_t>(n);
  return c;
}
}  // namespace

class_value *allocate_class_by_size(int n) {
  class_value *c = new_class(n);
  for (int i = 0; i < n; i++) c->item[i] = const0;
  return c;
}

class_value *allocate_class_from_stack(int n) {
  class_value *c = new_class(n);
  // The members move off the stack with their references.
  sp -= n;
  // With n = 3, sp[1] to sp[3] become members 0 to 2; a plain copy keeps the counts right.
  for (int i = 0; i < n; i++) c->item[i] = sp[1 + i];
  return c;
}

void dealloc_class(class_value *c) {
  for (int i = c->size - 1; i >= 0; i--) free_svalue(&c->item[i]);
  pool_free(c, class_bytes(c->size));
}
