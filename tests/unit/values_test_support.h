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
    return distinct == o.distinct && bytes == o.bytes && overhead == o.overhead &&
           refs == o.refs && ref_bytes == o.ref_bytes;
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

inline std::string str_of(const svalue *v) { return v->type == SV_STRING ? v->u.string : "<not a string>"; }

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
