// Class values: instances of an LPC class, a fixed number of members.
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct class_value {
  uint16_t ref;
  uint16_t size;
  svalue item[];
};

// n members; with from_stack the members are taken from the top n stack
// values (the last member on top, all popped), else all the integer 0.
class_value *allocate_class_by_size(int n);
class_value *allocate_class_from_stack(int n);
inline void free_class(class_value *c) {
  if (unref_record(c)) dealloc_class(c);
}
