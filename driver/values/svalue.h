// The tagged LPC value, reference counting, the value stack and the lvalue
// records.  Every LPC value the driver handles (stack slots, variables, array
// and class elements, mapping keys and values) is one svalue; the rules for
// copying, assigning and freeing one live here and are applied inline on the
// evaluator's hot paths.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "bytecode/value_types.h"
#include "values/stralloc.h"

struct array;
struct mapping;
struct object;
struct funp;
struct buffer;
struct class_value;
struct svalue;

// ---------------------------------------------------------------- type codes
// The type bits SV_* are bytecode/value_types.h.

// String subtypes: who owns the characters.  Test the bits, not the value.
constexpr uint16_t STR_CONSTANT = 0;
constexpr uint16_t STR_COUNTED = 1;  // a counted string header precedes the text
constexpr uint16_t STR_HASHED = 2;   // the block lives in the shared string table
constexpr uint16_t STR_MALLOC = STR_COUNTED;
constexpr uint16_t STR_SHARED = STR_COUNTED | STR_HASHED;

// Int subtype of the undefined zero.
constexpr uint16_t NUM_UNDEFINED = 4;

// Byte-lvalue subtypes.
constexpr uint16_t LVALUE_BYTE_STRING = 0;
constexpr uint16_t LVALUE_BYTE_BUFFER = 1;

// ---------------------------------------------------------------- the record
union svalue_u {
  int32_t number;  // LPC ints are 32 bits on every host
  float real;      // and floats single precision
  char *string;    // first character; see the string subtypes
  array *arr;
  mapping *map;
  object *ob;
  funp *fp;
  buffer *buf;
  class_value *cls;
  svalue *lvalue;
  unsigned char *lvalue_byte;
  void (*error_handler)();
  void *ptr;
};

struct svalue {
  uint16_t type;
  uint16_t subtype;
  svalue_u u;
};

static_assert(sizeof(svalue) <= 16, "an svalue is a type, a subtype and one word");

extern const svalue const0;
extern const svalue const1;
extern const svalue const0u;

// ------------------------------------------------------------ setters
// Each writes the type, subtype and payload of a slot whose old value is
// already freed (or that held none).  The record setters take over the
// caller's reference; set_string's subtype says who owns the characters.
inline void set_int(svalue *v, int32_t n) {
  v->type = SV_INT;
  v->subtype = 0;
  v->u.number = n;
}
inline void set_float(svalue *v, float f) {
  v->type = SV_FLOAT;
  v->subtype = 0;
  v->u.real = f;
}
inline void set_string(svalue *v, char *text, uint16_t subtype) {
  v->type = SV_STRING;
  v->subtype = subtype;
  v->u.string = text;
}
#define TESMO_RECORD_SETTER(NAME, TYPE, CODE, FIELD) \
  inline void set_##NAME(svalue *v, TYPE *p) {       \
    v->type = CODE;                                  \
    v->subtype = 0;                                  \
    v->u.FIELD = p;                                  \
  }
TESMO_RECORD_SETTER(array, array, SV_ARRAY, arr)
TESMO_RECORD_SETTER(mapping, mapping, SV_MAPPING, map)
TESMO_RECORD_SETTER(buffer, buffer, SV_BUFFER, buf)
TESMO_RECORD_SETTER(class, class_value, SV_CLASS, cls)
TESMO_RECORD_SETTER(funp, funp, SV_FUNCTION, fp)
#undef TESMO_RECORD_SETTER

// ------------------------------------------------------ reference counts
// Every record of an SV_REFED type (array, object, mapping, function pointer,
// buffer, class) begins with an unsigned 16-bit reference count.  A count
// that reaches REF_PERMANENT stays there: the record is never freed, so a
// count can never wrap to a small value and free a record still in use.
constexpr uint16_t REF_PERMANENT = 0xffff;

inline uint16_t &record_ref(void *record) { return *static_cast<uint16_t *>(record); }

inline void ref_record(void *record) {
  uint16_t &r = record_ref(record);
  if (r != REF_PERMANENT) ++r;
}

// Drops one reference; true when it was the last and the record must go.
inline bool unref_record(void *record) {
  uint16_t &r = record_ref(record);
  return r != REF_PERMANENT && --r == 0;
}

// Objects follow their count with their 16-bit flags; the destructed flag
// is the one the value layer needs.  The object module's record keeps this
// layout (ref, then flags).
constexpr uint16_t OBJECT_FLAG_DESTRUCTED = 0x0010;

inline bool object_is_destructed(const object *ob) {
  return reinterpret_cast<const uint16_t *>(ob)[1] & OBJECT_FLAG_DESTRUCTED;
}

// ----------------------------------------- functions of other modules
// Released records go back to their own modules.
// (dealloc_mapping and dealloc_buffer are declared in mapping.h and
// buffer.h, which this header's users include when they hold such values.)
void dealloc_array(array *a);
void dealloc_class(class_value *c);
void dealloc_object(object *ob, const char *why);
void dealloc_funp(funp *f);
void free_object(object *ob, const char *why);
void free_funp(funp *f);

// The string part of freeing and copying.  The common cases (a count that
// stays above 0) are inline; releasing a block is out of line.
void free_counted_string(char *str, bool shared);
inline void ref_counted_string(char *str) {
  string_header *h = counted_header(str);
  if (h->ref) h->ref++;  // a count passing 65535 wraps to 0: permanent
  allocd_strings++;
  allocd_bytes += h->size + 1;
}
inline void unref_counted_string(char *str, bool shared) {
  string_header *h = counted_header(str);
  if (h->ref > 1) {
    h->ref--;
    allocd_strings--;
    allocd_bytes -= h->size + 1;
    return;
  }
  free_counted_string(str, shared);
}

// Out of line: the record's count reached 0.
void dealloc_refed_svalue(svalue *v);

// Releases what one value owns.  The slot's bits are left as they were.
inline void free_svalue(svalue *v) {
  uint16_t t = v->type;
  if (t & SV_REFED) {
    if (unref_record(v->u.ptr)) dealloc_refed_svalue(v);
  } else if (t == SV_STRING) {
    if (v->subtype & STR_COUNTED) unref_counted_string(v->u.string, v->subtype & STR_HASHED);
  } else if (t == SV_ERROR_HANDLER) {
    v->u.error_handler();
  }
}
inline void int_free_svalue(svalue *v) { free_svalue(v); }

inline void free_string_svalue(svalue *v) {
  if (v->subtype & STR_COUNTED) unref_counted_string(v->u.string, v->subtype & STR_HASHED);
}

// Copies a value into an uninitialised slot, adding the copy's reference.
inline void assign_svalue_no_free(svalue *to, const svalue *from) {
  *to = *from;
  uint16_t t = from->type;
  if (t & SV_REFED)
    ref_record(from->u.ptr);
  else if (t == SV_STRING && (from->subtype & STR_COUNTED))
    ref_counted_string(from->u.string);
}

// Frees the destination, then copies.  The source is read after the free;
// callers never assign a value to the slot holding its only reference.
inline void assign_svalue(svalue *to, const svalue *from) {
  free_svalue(to);
  assign_svalue_no_free(to, from);
}

// Copies n values from one block into another, each with its own reference.
void copy_some_svalues(svalue *dest, const svalue *src, int n);
// Frees n values of a separately allocated block, last first, then the block.
void free_some_svalues(svalue *v, int n);

// A value that refers to a destructed object reads as 0: releases the
// reference and stores const0.  Returns true when it did so.
bool free_destructed_object_value(svalue *v);
inline bool check_destructed_svalue(svalue *v) {
  if (v->type == SV_OBJECT && object_is_destructed(v->u.ob)) return free_destructed_object_value(v);
  return false;
}

// The length of a string value of any storage class.
inline int svalue_strlen(const svalue *v) {
  if (v->subtype & STR_COUNTED) return counted_length(v->u.string);
  return static_cast<int>(std::strlen(v->u.string));
}

// ---------------------------------------------------------- the value stack
constexpr int VALUE_STACK_SIZE = 2000;
// Slots beyond the 2000 that only error handling uses: an error raised
// because the stack is full must still reach the master's error_handler.
constexpr int VALUE_STACK_RESERVE = 200;
constexpr int VALUE_STACK_MARGIN = 5;  // slots above end_of_stack for unchecked pushes

// start_of_stack is the first of the 2000 slots; sp is the topmost occupied
// slot, start_of_stack - 1 when the stack is empty (a guard slot below the
// stack keeps that address inside the allocation).
extern svalue *const start_of_stack;
// The end that check_stack tests: end_of_stack_normal, or
// end_of_stack_reserved while error handling has the reserve open.
extern svalue *end_of_stack;
extern svalue *const end_of_stack_normal;
extern svalue *const end_of_stack_reserved;
extern svalue *sp;

// Set when the value stack or the control stack overflows; the error
// handler reports such an error without running the master's handler.
extern int too_deep_error;

// Sets too_deep_error and raises "stack overflow\n".
[[noreturn]] void stack_overflow();

// Room for n more values, or the overflow error.
inline void check_stack(int n) {
  if (sp + n >= end_of_stack) stack_overflow();
}

// The bounds every push and pop keeps: from start_of_stack - 1 (empty) to
// the margin above end_of_stack that the unchecked pushes may use.
inline bool sp_in_bounds() {
  return sp >= start_of_stack - 1 && sp < end_of_stack + VALUE_STACK_MARGIN;
}

inline void push_number(int32_t n) {
  check_stack(1);
  ++sp;
  set_int(sp, n);
}
inline void push_real(float f) {
  check_stack(1);
  ++sp;
  set_float(sp, f);
}
inline void push_undefined() {
  check_stack(1);
  *++sp = const0u;
}
void push_undefineds(int n);
void push_object(object *ob);
void push_constant_string(const char *text);
void copy_and_push_string(const char *text);
void share_and_push_string(const char *text);
void push_shared_string(char *shared);
inline void push_malloced_string(char *malloced) {
  ++sp;
  assert(sp_in_bounds());
  set_string(sp, malloced, STR_MALLOC);
}
// Pushes a value that takes over the caller's reference to a shared string.
inline void push_refed_shared_string(char *shared) {
  ++sp;
  assert(sp_in_bounds());
  set_string(sp, shared, STR_SHARED);
}

// Typed pushes; the plain forms add a reference, the refed forms take over
// the caller's.  Unchecked: used right after popping arguments.
#define TESMO_TYPED_PUSH(NAME, TYPE)       \
  inline void push_##NAME(TYPE *p) {       \
    ref_record(p);                         \
    ++sp;                                  \
    assert(sp_in_bounds());                \
    set_##NAME(sp, p);                     \
  }                                        \
  inline void push_refed_##NAME(TYPE *p) { \
    ++sp;                                  \
    assert(sp_in_bounds());                \
    set_##NAME(sp, p);                     \
  }
TESMO_TYPED_PUSH(array, array)
TESMO_TYPED_PUSH(mapping, mapping)
TESMO_TYPED_PUSH(buffer, buffer)
TESMO_TYPED_PUSH(class, class_value)
#undef TESMO_TYPED_PUSH

// Copies of n values, in order, each with a new reference.
void push_some_svalues(const svalue *v, int n);
// Moves n values onto the stack; the source must not be freed afterwards.
void transfer_push_some_svalues(const svalue *v, int n);
// Pushes a copy of one value (checked).
inline void push_svalue(const svalue *v) {
  check_stack(1);
  assign_svalue_no_free(++sp, v);
}

inline void pop_stack() {
  assert(sp >= start_of_stack);
  free_svalue(sp--);
}
inline void pop_2_elems() {
  assert(sp - 1 >= start_of_stack);
  free_svalue(sp--);
  free_svalue(sp--);
}
inline void pop_3_elems() {
  assert(sp - 2 >= start_of_stack);
  free_svalue(sp--);
  free_svalue(sp--);
  free_svalue(sp--);
}
inline void pop_n_elems(int n) {
  assert(sp - n >= start_of_stack - 1);
  while (n-- > 0) free_svalue(sp--);
}

// Replaces every stack value holding ob by the integer 0.
void remove_object_from_stack(object *ob);
// Replaces every destructed object element of the array by 0.
array *check_for_destr(array *a);

// Makes a string value private and writable in place.
void unlink_string_svalue(svalue *v);

// ------------------------------------------------------------- lvalues
struct lvalue_range {
  int32_t index1;  // first element
  int32_t index2;  // one past the last element
  int32_t size;    // size of the whole indexed value
  svalue *owner;   // the svalue holding the string, array or buffer
};
extern svalue global_lvalue_byte;
extern lvalue_range global_lvalue_range;
extern svalue global_lvalue_range_sv;

// The stack holds the index with the container (or an lvalue to it) above;
// both are replaced by an SV_LVALUE to the element.  reverse: the [<n] form.
void push_indexed_lvalue(int reverse);
// The stack holds the first index, the second index and an lvalue to the
// container; the three become one lvalue to global_lvalue_range_sv.
// flags: 0x10 the first index counts from the end, 0x01 the second.
void push_lvalue_range(int flags);

// ------------------------------------------------------ names and errors
// The LPC-visible type names, in bit order from SV_INT to SV_CLASS.
extern const char *const type_names[9];
const char *type_name(int type);

// The efun calling convention, for the efuns of every layer (the efun table
// defines these): the argument count of the efun being executed, set before
// its handler runs, and the argument errors.
extern int st_num_arg;
// "Bad argument %d to %s()\n" with the instruction's name.
[[noreturn]] void bad_arg(int arg, int instr);
// The full argument-type message: the efun (with "()") or operator, the types
// the mask accepts and the value received.
[[noreturn]] void bad_argument(svalue *val, int type, int arg, int instr);

// ------------------------------------------------------------- efuns
void f_typeof();
void f_intp();
void f_stringp();
void f_pointerp();
void f_objectp();
void f_mapp();
void f_floatp();
void f_bufferp();
void f_classp();
void f_undefinedp();
void f_functionp();

// Configured limits of the value layer, with working defaults until the
// start-up copies the configuration into them (init_value_limits).
extern int max_array_size;
extern int max_buffer_size;
// (max_string_length is declared in stralloc.h.)

// Called by the start-up once the configuration is read: copies the
// maximum string length, array size and buffer size and the hash table
// size into the value layer, and (re)builds the shared string table.
void init_value_limits(int max_string, int max_array, int max_buffer, int hash_table_size);
