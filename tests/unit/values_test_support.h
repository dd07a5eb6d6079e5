// Helpers shared by the value-layer unit tests: a guard that checks that a
// test leaves the value stack and the string statistics as it found them,
// and small constructors for stack values.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interpreter/errors.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

struct string_counters {
  int distinct, bytes, overhead, refs, ref_bytes;
  static string_counters now() {
    return {num_distinct_strings, bytes_distinct_strings, overhead_bytes, allocd_strings,
            allocd_bytes};
  }
  bool operator==(const string_counters &o) const {
    return distinct == o.distinct && bytes == o.bytes && overhead == o.overhead && refs == o.refs &&
           ref_bytes == o.ref_bytes;
  }
};

// Base fixture: every value the test makes must be gone at the end.
class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sp = start_of_stack - 1;
    findstring("");  // builds the string table before the counters are taken
    saved_max_string_ = max_string_length;
    saved_max_array_ = max_array_size;
    saved_max_buffer_ = max_buffer_size;
    strings_ = string_counters::now();
    arrays_ = num_arrays;
    array_bytes_ = total_array_size;
  }
  void TearDown() override {
    pop_n_elems(static_cast<int>(sp - (start_of_stack - 1)));
    max_string_length = saved_max_string_;
    max_array_size = saved_max_array_;
    max_buffer_size = saved_max_buffer_;
    too_deep_error = 0;
    EXPECT_TRUE(strings_ == string_counters::now()) << "string references leaked or lost";
    EXPECT_EQ(arrays_, num_arrays) << "arrays leaked or lost";
    EXPECT_EQ(array_bytes_, total_array_size);
  }
  int depth() const { return static_cast<int>(sp - (start_of_stack - 1)); }

 private:
  int saved_max_string_ = 0, saved_max_array_ = 0, saved_max_buffer_ = 0;
  string_counters strings_{};
  int arrays_ = 0, array_bytes_ = 0;
};

// Runs f and returns the LPC error text it raised, or "" when none.
template <class F>
std::string error_of(F &&f) {
  try {
    f();
  } catch (const lpc_error_unwind &) {
    return last_error_text();
  }
  return "";
}

inline std::string str_of(const svalue *v) {
  return v->type == SV_STRING ? v->u.string : "<not a string>";
}

inline svalue make_int(int32_t n) {
  svalue v{};
  v.type = SV_INT;
  v.u.number = n;
  return v;
}

// A fake object record: the value layer only reads ref and flags.
struct fake_object {
  uint16_t ref;
  uint16_t flags;
  object *as_object() { return reinterpret_cast<object *>(this); }
};

// ----------------------------------------------- building and showing values
// Each constructor returns a value owning one reference.
inline svalue I(int32_t n) { return make_int(n); }
inline svalue F(float f) {
  svalue v{SV_FLOAT, 0, {}};
  v.u.real = f;
  return v;
}
inline svalue S(const char *text) {  // a malloced string
  svalue v{SV_STRING, STR_MALLOC, {}};
  v.u.string = int_string_copy(text);
  return v;
}
inline svalue SH(const char *text) {  // a shared string
  svalue v{SV_STRING, STR_SHARED, {}};
  v.u.string = make_shared_string(text);
  return v;
}
inline svalue SC(const char *text) {  // a constant string
  svalue v{SV_STRING, STR_CONSTANT, {}};
  v.u.string = const_cast<char *>(text);
  return v;
}
inline svalue AV(array *a) {
  svalue v{SV_ARRAY, 0, {}};
  v.u.arr = a;
  return v;
}
// An array of the given values; their references move into it.
inline array *A(std::initializer_list<svalue> items) {
  array *a = allocate_empty_array(static_cast<int>(items.size()));
  int i = 0;
  for (const svalue &v : items) a->item[i++] = v;
  return a;
}

// A short printed form for comparing results.
inline std::string show(const svalue *v);
inline std::string show_array(const array *a) {
  std::string out = "({ ";
  for (int i = 0; i < a->size; i++) {
    if (i) out += ", ";
    out += show(&a->item[i]);
  }
  return out + (a->size ? " })" : "})");
}
inline std::string show(const svalue *v) {
  switch (v->type) {
    case SV_INT:
      return std::to_string(v->u.number);
    case SV_FLOAT: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", v->u.real);
      return buf;
    }
    case SV_STRING:
      return std::string("\"") + v->u.string + "\"";
    case SV_ARRAY:
      return show_array(v->u.arr);
    default:
      return type_name(v->type);
  }
}
