// The value layer: constant values, the value stack, freeing of records,
// lvalue creation, type names and the type-predicate efuns.
#include "values/svalue.h"

#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"

// const0 and const0u are both the number 0; only the subtype tells them apart, and f_undefinedp
// answers 1 for const0u and 0 for const0.
const svalue const0 = {SV_INT, 0, {0}};
const svalue const1 = {SV_INT, 0, {1}};
const svalue const0u = {SV_INT, NUM_UNDEFINED, {0}};

int max_array_size = 15000;
int max_buffer_size = 400000;

namespace {
// One guard slot below the stack, so that sp may point below the first slot.
svalue value_stack[1 + VALUE_STACK_SIZE + VALUE_STACK_RESERVE];
}  // namespace

// The stack is empty while sp is start_of_stack - 1, which is the guard slot. sp points at the top
// value, so a push increments it before storing.
svalue *const start_of_stack = value_stack + 1;
svalue *const end_of_stack_normal = value_stack + 1 + VALUE_STACK_SIZE - VALUE_STACK_MARGIN;
svalue *const end_of_stack_reserved = end_of_stack_normal + VALUE_STACK_RESERVE;
svalue *end_of_stack = end_of_stack_normal;
svalue *sp = value_stack;

int too_deep_error;

// There is one byte lvalue and one range lvalue for the whole driver. Stack slots only point at
// them, so the next push of the same sort overwrites the target of the previous one.
svalue global_lvalue_byte = {SV_LVALUE_BYTE, 0, {0}};
lvalue_range global_lvalue_range;
svalue global_lvalue_range_sv = {SV_LVALUE_RANGE, 0, {0}};

void init_value_limits(int max_string, int max_array, int max_buffer, int hash_table_size) {
  max_string_length = max_string;
  max_array_size = max_array;
  max_buffer_size = max_buffer;
  // Must be set before init_strings, which sizes the table from it.
  hash_table_size_config = hash_table_size;
  init_strings();
}

// ------------------------------------------------------------- freeing

void dealloc_refed_svalue(svalue *v) {
  switch (v->type) {
    case SV_ARRAY:
      dealloc_array(v->u.arr);
      break;
    case SV_OBJECT:
      dealloc_object(v->u.ob, "free_svalue");
      break;
    case SV_MAPPING:
      dealloc_mapping(v->u.map);
      break;
    case SV_FUNCTION:
      dealloc_funp(v->u.fp);
      break;
    case SV_BUFFER:
      dealloc_buffer(v->u.buf);
      break;
    case SV_CLASS:
      dealloc_class(v->u.cls);
      break;
  }
}

// Runs from the last slot to the first, so dest may overlap src from above: each slot is read
// before it is overwritten.
void copy_some_svalues(svalue *dest, const svalue *src, int n) {
  while (n-- > 0) assign_svalue_no_free(dest + n, src + n);
}

void free_some_svalues(svalue *v, int n) {
  for (int i = n - 1; i >= 0; i--) free_svalue(v + i);
  // The block itself goes too, even when n is 0, so v must be a heap block of its own and never
  // part of the value stack.
  std::free(v);
}

bool free_destructed_object_value(svalue *v) {
  object *ob = v->u.ob;
  *v = const0;
  // The slot is zeroed before the reference is dropped, so nothing reached from free_object finds
  // the old pointer in it.
  free_object(ob, "destructed value");
  return true;
}

// Works in place and returns the same array without taking a reference.
array *check_for_destr(array *a) {
  for (int i = a->size - 1; i >= 0; i--) check_destructed_svalue(&a->item[i]);
  return a;
}

void remove_object_from_stack(object *ob) {
  for (svalue *v = start_of_stack; v <= sp; v++) {
    // Only slots that hold the object directly are cleared, one reference for each; an object
    // inside an array on the stack is not looked for.
    if (v->type == SV_OBJECT && v->u.ob == ob) {
      *v = const0;
      free_object(ob, "remove_object_from_stack");
    }
  }
}

// ------------------------------------------------------------- stack

void stack_overflow() {
  // Set first, because error does not return.
  too_deep_error = 1;
  error("stack overflow\n");
}

void push_undefineds(int n) {
  // Room for all n is checked before the first push, so an overflow leaves none of them behind.
  check_stack(n);
  while (n-- > 0) *++sp = const0u;
}

void push_object(object *ob) {
  check_stack(1);
  ref_record(ob);
  ++sp;
  sp->type = SV_OBJECT;
  sp->subtype = 0;
  sp->u.ob = ob;
}

// The text is not copied and carries no counted header, so it must outlive every value that points
// at it.
void push_constant_string(const char *text) {
  check_stack(1);
  ++sp;
  set_string(sp, const_cast<char *>(text), STR_CONSTANT);
}

void copy_and_push_string(const char *text) {
  // Checked before the copy is made; an overflow error after it would leave a string that no slot
  // owns.
  check_stack(1);
  push_malloced_string(int_string_copy(text));
}

void share_and_push_string(const char *text) {
  check_stack(1);
  push_refed_shared_string(make_shared_string(text));
}

void push_shared_string(char *shared) { push_refed_shared_string(ref_string(shared)); }

void push_some_svalues(const svalue *v, int n) {
  check_stack(n);
  for (int i = 0; i < n; i++) assign_svalue_no_free(++sp, v + i);
}

// Moves the values with their references and touches no count, so the caller must not free the
// source slots afterwards.
void transfer_push_some_svalues(const svalue *v, int n) {
  check_stack(n);
  std::memcpy(sp + 1, v, sizeof(svalue) * n);
  sp += n;
}

// ----------------------------------------------------- writable strings

void unlink_string_svalue(svalue *v) {
  if (!(v->subtype & STR_COUNTED)) {
    v->u.string = int_string_copy(v->u.string);
    v->subtype = STR_MALLOC;
    return;
  }
  // A malloced string with a count of 1 is changed in place. With any other count,
  // int_string_unlink moves this value's reference to the copy, so nothing is freed here.
  if (!(v->subtype & STR_HASHED)) {
    // A permanent string (count 0) has holders nobody counts any more, so
    // it is copied like one with several references.
    string_header *h = counted_header(v->u.string);
    if (h->ref != 1) v->u.string = int_string_unlink(v->u.string);
    return;
  }
  // A shared string is copied even at count 1: its bucket comes from its text, and
  // deallocate_string would no longer find the block if the characters had changed.
  char *shared = v->u.string;
  int len = counted_length(shared);
  char *copy = int_new_string(len);
  std::memcpy(copy, shared, len + 1);
  // Released only after the copy, since this may be the last reference to the text.
  free_string_svalue(v);
  v->u.string = copy;
  v->subtype = STR_MALLOC;
}

// -------------------------------------------------------------- lvalues

namespace {
[[noreturn]] void cannot_index(const svalue *v) {
  if (v->type == SV_INT && v->u.number == 0) error("Value being indexed is zero.\n");
  error("Cannot index value of type '%s'.\n", type_name(v->type));
}
}  // namespace

// Expects the index at sp - 1 and, on top, the container or an lvalue to it; both are replaced by
// one lvalue in the index's slot. With reverse, the index counts from the end: for size 5, index 1
// gives 4, the last element, and index 0 gives 5, which is out of bounds.
void push_indexed_lvalue(int reverse) {
  svalue *idx = sp - 1;
  svalue *top = sp;
  bool via_lvalue = top->type == SV_LVALUE;
  svalue *cont = via_lvalue ? top->u.lvalue : top;

  // A mapping with reverse set is not taken here; with an int index it ends in the default case
  // below as a value that cannot be indexed.
  if (cont->type == SV_MAPPING && !reverse) {
    svalue *place = mapping_lvalue_place(cont->u.map, idx);
    // The key can be of any type, so it is freed, but only after the lookup has used it. The cases
    // below have an int index, which needs no freeing.
    free_svalue(idx);
    sp = idx;
    sp->type = SV_LVALUE;
    sp->subtype = 0;
    sp->u.lvalue = place;
    // A plain mapping value's stack reference is given up without freeing:
    // the variable just assigned keeps the mapping alive.
    if (!via_lvalue) unref_record(cont->u.map);
    return;
  }
  if (idx->type != SV_INT) error("Illegal type of index\n");
  // Wide enough for size - index with any int index.
  int64_t i = idx->u.number;
  switch (cont->type) {
    case SV_STRING: {
      if (!via_lvalue) error("Illegal to make char lvalue from assigned string\n");
      int size = svalue_strlen(cont);
      if (reverse) i = size - i;
      if (i < 0 || i >= size) error("Index out of bounds in string index lvalue.\n");
      // Done after the bounds check, so a bad index copies nothing, and before the address is
      // taken, since the characters may move to a new block.
      unlink_string_svalue(cont);
      global_lvalue_byte.subtype = LVALUE_BYTE_STRING;
      global_lvalue_byte.u.lvalue_byte = reinterpret_cast<unsigned char *>(cont->u.string + i);
      sp = idx;
      sp->type = SV_LVALUE;
      sp->subtype = 0;
      sp->u.lvalue = &global_lvalue_byte;
      return;
    }
    case SV_ARRAY: {
      array *a = cont->u.arr;
      int size = a->size;
      if (reverse) i = size - i;
      if (i < 0 || i >= size)
        error(via_lvalue ? "Array index out of bounds\n" : "Array index out of bounds.\n");
      if (!via_lvalue) unref_record(a);
      sp = idx;
      sp->type = SV_LVALUE;
      sp->subtype = 0;
      // Points into the array and takes no reference, so it holds only while something else keeps
      // the array alive.
      sp->u.lvalue = &a->item[i];
      return;
    }
    case SV_BUFFER: {
      buffer *b = cont->u.buf;
      int size = b->size;
      if (reverse) i = size - i;
      if (i < 0 || i >= size) error("Buffer index out of bounds.\n");
      if (!via_lvalue) unref_record(b);
      global_lvalue_byte.subtype = LVALUE_BYTE_BUFFER;
      // Buffers are not unlinked as strings are: a write through this lvalue is seen by every
      // holder of the buffer.
      global_lvalue_byte.u.lvalue_byte = &b->item[i];
      sp = idx;
      sp->type = SV_LVALUE;
      sp->subtype = 0;
      sp->u.lvalue = &global_lvalue_byte;
      return;
    }
    default:
      cannot_index(cont);
  }
}

// Expects the first index, the second index and the owner's lvalue, in that order, with the lvalue
// on top. Flag 0x10 counts the first index from the end and 0x01 the second. The result is half
// open: for size 5, first 2 and second 1 from the end give index1 2 and index2 5, which is three
// elements.
void push_lvalue_range(int flags) {
  svalue *first = sp - 2;
  svalue *second = sp - 1;
  if (sp->type != SV_LVALUE) error("Range lvalue on illegal type\n");
  svalue *owner = sp->u.lvalue;
  int size;
  switch (owner->type) {
    case SV_STRING:
      unlink_string_svalue(owner);
      // Measured after the unlink, which may cut a constant string to max_string_length.
      size = svalue_strlen(owner);
      break;
    case SV_ARRAY:
      size = owner->u.arr->size;
      break;
    case SV_BUFFER:
      size = owner->u.buf->size;
      break;
    default:
      error("Range lvalue on illegal type\n");
  }
  if (second->type != SV_INT) error("Illegal 2nd index type to range lvalue\n");
  int64_t e = static_cast<int64_t>((flags & 0x01) ? size - static_cast<int64_t>(second->u.number)
                                                  : second->u.number) +
              1;
  // e is one past the last element, so a second index of -1 gives 0, an empty range at the start.
  if (e < 0 || e > size)
    error("The 2nd index to range lvalue must be >= -1 and < sizeof(indexed value)\n");
  if (first->type != SV_INT) error("Illegal 1st index type to range lvalue\n");
  int64_t s = (flags & 0x10) ? size - static_cast<int64_t>(first->u.number) : first->u.number;
  // s may equal size, which places an empty range at the very end.
  if (s < 0 || s > size)
    error("The 1st index to range lvalue must be >= 0 and <= sizeof(indexed value)\n");
  global_lvalue_range.index1 = static_cast<int32_t>(s);
  global_lvalue_range.index2 = static_cast<int32_t>(e);
  global_lvalue_range.size = size;
  // The owner is the variable rather than its present value, so the range can be written back
  // through it.
  global_lvalue_range.owner = owner;
  sp = first;
  sp->type = SV_LVALUE;
  sp->subtype = 0;
  sp->u.lvalue = &global_lvalue_range_sv;
}

// ---------------------------------------------------------------- names

const char *const type_names[9] = {"int",      "string", "array",  "object", "mapping",
                                   "function", "float",  "buffer", "class"};

const char *type_name(int type) {
  int bit = SV_INT;
  // Relies on the nine basic types being consecutive bits from SV_INT upwards, in the order of
  // type_names. A new type must keep both in step.
  for (int i = 0; i < 9; i++, bit <<= 1)
    if (type & bit) return type_names[i];
  switch (type) {
    case SV_INVALID:
      return "*invalid*";
    case SV_LVALUE:
      return "*lvalue*";
    case SV_LVALUE_BYTE:
      return "*lvalue_byte*";
    case SV_LVALUE_RANGE:
      return "*lvalue_range*";
    case SV_ERROR_HANDLER:
      return "*error_handler*";
  }
  return "*unknown*";
}

// ---------------------------------------------------------------- efuns

namespace {
// Replaces the argument by an int; a destructed object counts as 0.
inline void replace_by_number(int32_t n) {
  // n was computed by the caller before this free, so it may depend on the argument's contents.
  free_svalue(sp);
  set_int(sp, n);
}

// The leading fields of a function-pointer record (ref, kind, owner, args).
struct funp_header {
  // Laid over the real record by a cast in f_functionp, so order and widths must match that
  // record's first fields.
  uint16_t ref;
  uint16_t kind;
  object *owner;
  array *args;
};

inline uint16_t visible_type(svalue *v) {
  // Must come before the type is read: a destructed object becomes the int 0, so f_objectp gives 0
  // and f_intp gives 1.
  check_destructed_svalue(v);
  return v->type;
}
}  // namespace

void f_typeof() {
  const char *name = type_name(visible_type(sp));
  // name points to a string literal, not into the value, so it survives this.
  free_svalue(sp);
  set_string(sp, make_shared_string(name), STR_SHARED);
}

void f_intp() { replace_by_number(visible_type(sp) == SV_INT); }
void f_stringp() { replace_by_number(visible_type(sp) == SV_STRING); }
void f_pointerp() { replace_by_number(visible_type(sp) == SV_ARRAY); }
void f_objectp() { replace_by_number(visible_type(sp) == SV_OBJECT); }
void f_mapp() { replace_by_number(visible_type(sp) == SV_MAPPING); }
void f_floatp() { replace_by_number(visible_type(sp) == SV_FLOAT); }
void f_bufferp() { replace_by_number(visible_type(sp) == SV_BUFFER); }
void f_classp() { replace_by_number(visible_type(sp) == SV_CLASS); }

void f_undefinedp() {
  replace_by_number(sp->type == SV_INT && sp->u.number == 0 && sp->subtype == NUM_UNDEFINED);
}

void f_functionp() {
  int32_t r = 0;
  if (sp->type == SV_FUNCTION) {
    const funp_header *f = reinterpret_cast<const funp_header *>(sp->u.fp);
    // The kind is the base and two flags are added: a kind of 2 with bound args and a destructed
    // owner gives 0x32. A value that is no function gives 0.
    r = f->kind;
    if (f->args) r |= 0x10;
    if (f->owner && object_is_destructed(f->owner)) r |= 0x20;
  }
  replace_by_number(r);
}
