// LPC arrays: reference-counted vectors of svalues, the shared empty array,
// the size limit, the operations the operators call (addition, subtraction,
// intersection, slicing), explode/implode and the array efuns.
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct program;

struct array {
  uint16_t ref;
  uint16_t size;
  svalue item[];
};

// The one empty array.  Every empty result is this record; it is never
// freed (its count is permanent).
extern array the_null_array;

extern int num_arrays;
extern int total_array_size;

// n zeros / n unset elements; "Illegal array size.\n" when n < 0 or above
// max_array_size; n = 0 gives the shared empty array.
array *allocate_array(int n);
array *allocate_empty_array(int n);
// Releases one reference; at 0 frees the elements and the record.
inline void free_array(array *a) {
  if (unref_record(a)) dealloc_array(a);
}
// Releases one reference; at 0 frees only the record (elements moved out).
void free_empty_array(array *a);
// A new array with a new reference to every element.
array *copy_array(array *a);
// The operand references are consumed; the result carries one reference.
array *slice_array(array *a, int from, int to);
array *add_array(array *a, array *b);
array *subtract_array(array *a, array *b);
array *intersect_array(array *a, array *b);
array *explode_string(const char *str, int slen, const char *del, int dlen);
char *implode_string(array *a, const char *del, int dlen);

// ------------------------------------------------------- efun callbacks
// A callback is either a function pointer or a function name called in an
// object, followed by extra arguments that lie on the value stack.  The
// function-pointer module fills and calls these descriptors.
struct function_to_call {
  object *ob;        // null for a function pointer
  funp *fp;          // the function pointer, or null
  const char *name;  // the function name when fp is null
  int narg;          // number of extra arguments
  svalue *args;      // the first extra argument on the value stack
  // For a pointer to a local function or a functional, without bound
  // arguments and with a live owner: the owner's program when the pointer
  // was looked at, so that each call only checks that the owner still runs
  // it; and what tells the frames of the first call, kept for the calls
  // after it, from those of any other efun call's (function.cc).  Null and
  // 0 for other callbacks.
  program *owner_prog = nullptr;
  uint64_t frames_id = 0;
};
// Fills the descriptor from argument position narg (1-based) of the
// running efun's st_num_arg arguments.  An unusable object argument is a
// bad argument of instr, or the error bad_object when that is given.
void process_efun_callback(int narg, function_to_call *ftc, int instr,
                           const char *bad_object = nullptr);
// For a descriptor of a function pointer made otherwise (owner_prog and
// frames_id 0): looks at the pointer as process_efun_callback does.
void prepare_pointer_callback(function_to_call *ftc);
// Calls it with the n values already pushed followed by the extra arguments
// (all consumed); the result, or null when no function was found.
svalue *call_efun_callback(function_to_call *ftc, int n);
// The same for a descriptor that process_efun_callback found to hold a
// pointer to a local function or a functional without bound arguments
// (frames_id set).
svalue *call_pointer_callback(function_to_call *ftc, int n);

// The array operations that call back into LPC take the call as a plain
// function: it consumes the n values pushed on the stack and returns the
// result (or null when there was none).  The efuns pass a thunk around
// the two calls above.  None of these consume their array argument.
using value_callback = svalue *(*)(void *context, int n);
// That thunk: the context is the efun's function_to_call.
inline svalue *efun_callback_thunk(void *context, int n) {
  auto *ftc = static_cast<function_to_call *>(context);
  return ftc->frames_id ? call_pointer_callback(ftc, n) : call_efun_callback(ftc, n);
}

// Elements of a for which the callback yields a non-zero value.
array *filter_array_with(array *a, value_callback cb, void *context);
// The callback's result for every element (stops at the first null).
array *map_array_with(array *a, value_callback cb, void *context);
// A sorted copy; the callback compares the two pushed values.
array *sort_array_with(array *a, value_callback cb, void *context);
// A sorted copy in the built-in order (descending when dir < 0).
array *builtin_sort_array(array *a, int dir);
// Makes the string value private and passes each character (as an int) to
// the callback; a non-zero integer result replaces it by its low 8 bits
// (unless those are 0); a call without a result ends the walk.
void map_string_with(svalue *str, value_callback cb, void *context);
// Folds the array with the callback (accumulator, element); start may be
// null.  The result is stored into *result (uninitialised before).
void implode_array_with(array *a, value_callback cb, void *context, const svalue *start,
                        svalue *result);
// Groups of elements with sameval-equal keys; the callback computes the
// key of one pushed element (null: no key); skip is the key left out.
array *unique_array_with(array *a, value_callback cb, void *context, const svalue *skip);

// Value equality as unique_array and the mapping code use it.
bool sameval(const svalue *a, const svalue *b);

void f_allocate();
void f_explode();
void f_implode();
void f_filter();
void f_map();
void f_member_array();
void f_sort_array();
void f_unique_array();
void f_sizeof();
