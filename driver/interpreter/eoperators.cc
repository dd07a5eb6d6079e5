// Operators on every value type, with their type rules and messages.  The
// evaluator's inline int paths cover the common cases; everything else
// comes here.  Integer arithmetic wraps around at 32 bits and never traps.
#include "interpreter/eoperators.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/fatal.h"
#include "bytecode/instrs.h"
#include "compiler/program.h"
#include "interpreter/interpret.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Carries out the interpreter's operators directly on the value stack. A binary operator finds its
// left operand at sp - 1 and its right one at sp, and leaves the result in the lower slot.
// Indexing and ranges have the container on top with the index or bounds below it, while compound
// assignments have the lvalue on top of the right-hand side. Types are checked before operands are
// released, so an error leaves them on the stack. Much of the code deals with ownership: some
// helpers take over the operands' references, others leave them to be freed here.
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// Signed overflow is undefined in C++, so the subtraction is done unsigned, where it wraps:
// -2147483648 - 1 gives 2147483647. With 0 on the left it also serves as a negation that cannot
// overflow.
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// The low 32 bits of the product are kept, so 65536 * 65536 gives 0.
inline int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// The most negative integer divided by -1 wraps to itself; its remainder is 0.
inline int32_t safe_div(int32_t a, int32_t b) {
  // On x86 the plain division would trap for -2147483648 / -1. A divisor of 0 is not handled here;
  // the callers raise their own error first.
  if (b == -1) return wrap_sub(0, a);
  return a / b;
}
// The remainder takes the sign of the left operand, so -7 and 3 give -1. As with safe_div, b must
// not be 0.
inline int32_t safe_mod(int32_t a, int32_t b) {
  if (b == -1) return 0;
  return a % b;
}
// Only the low five bits of the count are used, because shifting by 32 or more is undefined. A
// count of 33 shifts by 1 and a count of -1 by 31.
inline int32_t shift_left(int32_t a, int32_t c) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << (c & 31));
}
// The sign is kept, so -8 shifted by 1 gives -4. The count is masked as in shift_left.
inline int32_t shift_right(int32_t a, int32_t c) { return a >> (c & 31); }

// Type codes are single bits, so one mask tests for several types at once.
inline bool is_number(const svalue *v) { return v->type & (SV_INT | SV_FLOAT); }
// Whatever is not an int is read as a float, so callers test is_number first. A float holds 24
// significant bits, so large ints are rounded: 16777217 becomes 16777216.
inline float as_float(const svalue *v) {
  return v->type == SV_INT ? static_cast<float>(v->u.number) : v->u.real;
}

// Counted strings have their length in the header; other strings are measured with strlen.
inline int string_length(const svalue *v) {
  return (v->subtype & STR_COUNTED) ? counted_length(v->u.string)
                                    : static_cast<int>(std::strlen(v->u.string));
}

// Replaces the string value `v` by v followed by `len` bytes of text.  A
// malloced string that only v holds is extended in place.
void append_to_string(svalue *v, const char *text, int len) {
  int left = string_length(v);
  // Text beyond the maximum length is cut without an error. If the limit were 100, a left side of
  // 95 and 10 more characters would add only 5. A left side already at the limit gets nothing.
  if (left + len > max_string_length) len = max_string_length > left ? max_string_length - left : 0;
  // Extending in place requires that no one else holds the string, since other holders would see
  // it change. It also requires that text is not the same buffer, because append_room may move it.
  if (v->subtype == STR_MALLOC && counted_header(v->u.string)->ref == 1 && text != v->u.string) {
    char *s = append_room(v->u.string, left + len);
    copy_chars(s + left, text, static_cast<size_t>(len));
    s[left + len] = '\0';
    // append_room may return a different address, so the pointer is stored again.
    v->u.string = s;
    return;
  }
  char *s = int_new_string(left + len);
  copy_chars(s, v->u.string, static_cast<size_t>(left));
  copy_chars(s + left, text, static_cast<size_t>(len));
  s[left + len] = '\0';
  // The old string is released only now, after its characters have been copied.
  free_string_svalue(v);
  v->subtype = STR_MALLOC;
  v->u.string = s;
}

// A new malloced string: text a then text b.
char *concat_texts(const char *a, int alen, const char *b, int blen) {
  // When the sum is too long, a keeps its characters and b is cut to the room left. Neither input
  // is freed; that is up to the caller.
  if (alen + blen > max_string_length) {
    if (alen > max_string_length) alen = max_string_length;
    blen = max_string_length - alen;
  }
  char *s = int_new_string(alen + blen);
  copy_chars(s, a, static_cast<size_t>(alen));
  copy_chars(s + alen, b, static_cast<size_t>(blen));
  s[alen + blen] = '\0';
  return s;
}

// The decimal text of an int, as "%d" prints it; buf holds at least 12 bytes.
// String building adds numbers to strings all the time, and printf's
// machinery costs several times the conversion itself.
inline int int_text(char *buf, int32_t n) {
  // Negating in unsigned makes -2147483648 come out as 2147483648. That value needs ten digits, a
  // sign and the terminator, which gives the 12 bytes.
  uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  int len = (n < 0) + decimal_length(u);
  buf[len] = '\0';
  // Digits are placed backwards from the end. For -42 the length is 3, the digits fill positions 2
  // and 1, and the sign goes into position 0.
  decimal_digits(buf + len, u);
  if (n < 0) buf[0] = '-';
  return len;
}

// Returns the length of the text. The callers pass 64 bytes, which is enough for a float's longest
// "%f" text: a sign, 39 digits, the point and 6 decimals.
inline int number_text(char *buf, size_t size, const svalue *v) {
  return v->type == SV_INT ? int_text(buf, v->u.number)
                           : std::snprintf(buf, size, "%f", static_cast<double>(v->u.real));
}

// Builds a new buffer and leaves both inputs and their references alone.
buffer *concat_buffers(const buffer *a, const buffer *b) {
  buffer *r = allocate_buffer(a->size + b->size);
  std::memcpy(r->item, a->item, static_cast<size_t>(a->size));
  std::memcpy(r->item + a->size, b->item, static_cast<size_t>(b->size));
  return r;
}

// Overwrites v without freeing what it held, so the caller must have released the old value. The
// string's reference passes to v.
inline void put_malloced(svalue *v, char *s) { set_string(v, s, STR_MALLOC); }

// Pops the right operand and the left one, which are both freed, and pushes
// the int result.
inline void replace_two_with_int(int32_t n) {
  free_svalue(sp--);
  free_svalue(sp);
  set_int(sp, n);
}

}  // namespace

// Converting a float outside the int range is undefined in C++, so such values stop at the nearest
// limit and NaN gives 0. The upper constant rounds to 2147483648.0 as a float, and the next float
// below it, 2147483520, still fits.
int32_t float_to_int(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

class_value *allocate_class(const class_def *decl, int from_stack) {
  return from_stack ? allocate_class_from_stack(decl->size) : allocate_class_by_size(decl->size);
}

// ------------------------------------------------------------ arithmetic
void op_add() {
  svalue *l = sp - 1, *r = sp;
  char buf[64];
  // The right operand picks the case and the left one is examined inside it. Numbers and strings
  // mix in either order; arrays, mappings and buffers need the same type on both sides.
  switch (r->type) {
    case SV_INT:
    case SV_FLOAT:
      if (l->type == SV_INT && r->type == SV_INT) {
        set_int(l, wrap_add(l->u.number, r->u.number));
      } else if (is_number(l)) {
        set_float(l, as_float(l) + as_float(r));
      } else if (l->type == SV_STRING) {
        // A number added to a string becomes text: "x" + 5 gives "x5" and "x" + 1.5 gives
        // "x1.500000".
        int n = number_text(buf, sizeof buf, r);
        append_to_string(l, buf, n);
      } else {
        error("Bad type argument to +. Had %s and %s\n", type_name(l->type), type_name(r->type));
      }
      // The right operand is a number here and holds no reference, so lowering sp is enough.
      --sp;
      return;
    case SV_STRING:
      if (is_number(l)) {
        int n = number_text(buf, sizeof buf, l);
        // The left slot holds a number, so a new string must be built. The right string is
        // released after its text has been copied, and the result then replaces the number.
        char *s = concat_texts(buf, n, r->u.string, string_length(r));
        free_string_svalue(r);
        --sp;
        put_malloced(l, s);
      } else if (l->type == SV_STRING) {
        int rlen = string_length(r);
        // Both operands share one text, as in s + s. The result is built separately, and only then
        // are the two references given up.
        if (l->u.string == r->u.string) {
          char *s = concat_texts(l->u.string, string_length(l), r->u.string, rlen);
          free_string_svalue(r);
          free_string_svalue(l);
          put_malloced(l, s);
        } else {
          append_to_string(l, r->u.string, rlen);
          free_string_svalue(r);
        }
        --sp;
      } else {
        error("Bad type argument to +. Had %s and %s\n", type_name(l->type), type_name(r->type));
      }
      return;
    case SV_ARRAY:
      if (l->type != SV_ARRAY)
        error("Bad type argument to +. Had %s and %s\n", type_name(l->type), type_name(r->type));
      {
        // The operands are not freed here because add_array takes over both references. The same
        // holds for subtract_array and intersect_array below.
        array *res = add_array(l->u.arr, r->u.arr);
        --sp;
        sp->u.arr = res;
      }
      return;
    case SV_MAPPING:
      if (l->type != SV_MAPPING)
        error("Bad type argument to +. Had %s and %s\n", type_name(l->type), type_name(r->type));
      {
        // The operands still belong to the stack after this call, unlike in the array case, so
        // both are popped and freed before the result is pushed.
        mapping *res = add_mapping(l->u.map, r->u.map);
        pop_2_elems();
        push_refed_mapping(res);
      }
      return;
    case SV_BUFFER:
      if (l->type != SV_BUFFER)
        error("Bad type argument to +. Had %s and %s.\n", type_name(l->type), type_name(r->type));
      {
        buffer *res = concat_buffers(l->u.buf, r->u.buf);
        pop_2_elems();
        push_refed_buffer(res);
      }
      return;
    default:
      error("Bad type argument to +.  Had %s and %s.\n", type_name(l->type), type_name(r->type));
  }
}

void op_subtract() {
  svalue *l = sp - 1, *r = sp;
  // This mask only tests each side on its own. A pair such as an int and an array passes both
  // tests and is refused by the last branch.
  constexpr uint16_t OK = SV_INT | SV_FLOAT | SV_ARRAY;
  if (!(l->type & OK)) error("Bad left type to -.\n");
  if (!(r->type & OK)) error("Bad right type to -.\n");
  if (l->type == SV_INT && r->type == SV_INT) {
    set_int(l, wrap_sub(l->u.number, r->u.number));
    --sp;
  } else if (is_number(l) && is_number(r)) {
    set_float(l, as_float(l) - as_float(r));
    --sp;
  } else if (l->type == SV_ARRAY && r->type == SV_ARRAY) {
    array *res = subtract_array(l->u.arr, r->u.arr);
    --sp;
    sp->u.arr = res;
  } else {
    error("Arguments to - do not have compatible types.\n");
  }
}

void op_multiply() {
  svalue *l = sp - 1, *r = sp;
  constexpr uint16_t OK = SV_INT | SV_FLOAT | SV_MAPPING;
  if (!(l->type & OK)) bad_argument(l, OK, 1, F_MULTIPLY);
  if (!(r->type & OK)) bad_argument(r, OK, 2, F_MULTIPLY);
  // Two ints stay an int and wrap. As soon as one side is a float the result is a float.
  if (l->type == SV_INT && r->type == SV_INT) {
    set_int(l, wrap_mul(l->u.number, r->u.number));
    --sp;
  } else if (is_number(l) && is_number(r)) {
    set_float(l, as_float(l) * as_float(r));
    --sp;
  } else if (l->type == SV_MAPPING && r->type == SV_MAPPING) {
    // The result is a separate mapping, so both operands are popped and freed before it is pushed.
    mapping *res = compose_mapping(l->u.map, r->u.map, 1);
    pop_2_elems();
    push_refed_mapping(res);
  } else {
    error("Args to * are not compatible.\n");
  }
}

void op_divide() {
  svalue *l = sp - 1, *r = sp;
  constexpr uint16_t OK = SV_INT | SV_FLOAT;
  if (!(l->type & OK)) bad_argument(l, OK, 1, F_DIVIDE);
  if (!(r->type & OK)) bad_argument(r, OK, 2, F_DIVIDE);
  if (l->type == SV_INT) {
    // Only two ints give an integer division, which drops the fraction: 7 / 2 is 3, while 7 / 2.0
    // is 3.5.
    if (r->type == SV_INT) {
      if (r->u.number == 0) error("Division by zero\n");
      set_int(l, safe_div(l->u.number, r->u.number));
    } else {
      // Negative zero compares equal to 0.0f and is refused as well.
      if (r->u.real == 0.0f) error("Division by 0.0\n");
      set_float(l, static_cast<float>(l->u.number) / r->u.real);
    }
  } else {
    float d = as_float(r);
    if (d == 0.0f) error("Division by zero\n");
    set_float(l, l->u.real / d);
  }
  --sp;
}

void op_mod() {
  svalue *l = sp - 1, *r = sp;
  if (l->type != SV_INT) bad_argument(l, SV_INT, 1, F_MOD);
  if (r->type != SV_INT) bad_argument(r, SV_INT, 2, F_MOD);
  // Zero has to be caught before safe_mod, which would divide by it.
  if (r->u.number == 0) error("Modulus by zero.\n");
  set_int(l, safe_mod(l->u.number, r->u.number));
  --sp;
}

void op_and() {
  svalue *l = sp - 1, *r = sp;
  // Two arrays are intersected. Any other combination has to be two ints, so an array with an int
  // is reported as a bad first argument and an int with an array as a bad second one.
  if (l->type == SV_ARRAY && r->type == SV_ARRAY) {
    array *res = intersect_array(l->u.arr, r->u.arr);
    --sp;
    sp->u.arr = res;
    return;
  }
  if (l->type != SV_INT) bad_argument(l, SV_INT, 1, F_AND);
  if (r->type != SV_INT) bad_argument(r, SV_INT, 2, F_AND);
  set_int(l, l->u.number & r->u.number);
  --sp;
}

void op_bitwise(int instr) {
  svalue *l = sp - 1, *r = sp;
  if (l->type != SV_INT) bad_argument(l, SV_INT, 1, instr);
  if (r->type != SV_INT) bad_argument(r, SV_INT, 2, instr);
  int32_t a = l->u.number, b = r->u.number, res;
  switch (instr) {
    case F_OR:
      res = a | b;
      break;
    case F_XOR:
      res = a ^ b;
      break;
    case F_LSH:
      res = shift_left(a, b);
      break;
    // Any opcode other than the three above is treated as a right shift, so callers must pass only
    // the four operators handled here.
    default:
      res = shift_right(a, b);
      break;
  }
  set_int(l, res);
  --sp;
}

void op_negate() {
  // Works on the top slot in place. An int wraps, so -2147483648 stays as it is.
  if (sp->type == SV_INT)
    set_int(sp, wrap_sub(0, sp->u.number));
  else if (sp->type == SV_FLOAT)
    sp->u.real = -sp->u.real;
  else
    error("Bad argument to unary minus\n");
}

// ------------------------------------------------------------ comparisons
namespace {

[[gnu::always_inline]] inline bool values_equal(const svalue *a, const svalue *b) {
  if (a->type != b->type) {
    if (is_number(a) && is_number(b)) return as_float(a) == as_float(b);
    return false;
  }
  switch (a->type) {
    case SV_INT:
      return a->u.number == b->u.number;
    case SV_FLOAT:
      return a->u.real == b->u.real;
    case SV_STRING:
      if (a->u.string == b->u.string) return true;
      // Two counted strings of different size cannot be equal, which saves the character
      // comparison. Without both counts strcmp has to decide.
      if ((a->subtype & STR_COUNTED) && (b->subtype & STR_COUNTED) &&
          counted_header(a->u.string)->size != counted_header(b->u.string)->size)
        return false;
      return std::strcmp(a->u.string, b->u.string) == 0;
    case SV_ARRAY:
    case SV_OBJECT:
    case SV_MAPPING:
    case SV_FUNCTION:
    case SV_BUFFER:
    case SV_CLASS:
      // These types compare by identity: two arrays with equal contents but separate storage are
      // not equal.
      return a->u.ptr == b->u.ptr;
    default:
      return false;
  }
}

// -1, 0 or 1 for the ordering operators; raises their type errors.
int order(int instr) {
  svalue *l = sp - 1, *r = sp;
  if (is_number(l)) {
    if (!is_number(r)) bad_argument(r, SV_INT | SV_FLOAT, 2, instr);
    // Two ints are compared as ints, because going through float would make large neighbouring
    // values look equal. The second comparison yields 0 or 1.
    if (l->type == SV_INT && r->type == SV_INT)
      return l->u.number < r->u.number ? -1 : l->u.number > r->u.number;
    float a = as_float(l), b = as_float(r);
    if (a < b) return -1;
    if (a > b) return 1;
    // Unordered (NaN) compares as neither less nor greater nor equal.
    return a == b ? 0 : 2;
  }
  if (l->type == SV_STRING) {
    if (r->type != SV_STRING) bad_argument(r, SV_STRING, 2, instr);
    int c = std::strcmp(l->u.string, r->u.string);
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 for the callers'
    // tests.
    return c < 0 ? -1 : c > 0;
  }
  // bad_argument must not return, as there is no value to give back after it.
  bad_argument(l, SV_INT | SV_STRING | SV_FLOAT, 1, instr);
}

}  // namespace

// The comparison is evaluated as the argument, before replace_two_with_int frees the operands it
// reads.
void op_eq() { replace_two_with_int(values_equal(sp - 1, sp)); }
void op_ne() { replace_two_with_int(!values_equal(sp - 1, sp)); }
void op_lt() { replace_two_with_int(order(F_LT) == -1); }
void op_le() {
  int c = order(F_LE);
  replace_two_with_int(c == -1 || c == 0);
}
void op_gt() { replace_two_with_int(order(F_GT) == 1); }
// A test for c >= 0 would also accept the 2 that order() gives for NaN, so the two wanted results
// are named.
void op_ge() {
  int c = order(F_GE);
  replace_two_with_int(c == 1 || c == 0);
}

// Compares through the two pointers and leaves the stack as it is. Pairs of strings and pairs of
// numbers are settled first; what follows handles the remaining types.
bool loop_less_than(svalue *a, svalue *b) {
  if (a->type == SV_STRING && b->type == SV_STRING)
    return std::strcmp(a->u.string, b->u.string) < 0;
  if (is_number(a) && is_number(b)) {
    if (a->type == SV_INT && b->type == SV_INT) return a->u.number < b->u.number;
    return as_float(a) < as_float(b);
  }
  // These calls may change the operands, which is why the int test is made again after them. What
  // is left is an error, worded after the type of the first operand.
  check_destructed_svalue(a);
  check_destructed_svalue(b);
  if (a->type == SV_INT && b->type == SV_INT) return a->u.number < b->u.number;
  if (is_number(a)) error("2nd argument to < is not numeric when the 1st is.\n");
  if (a->type == SV_STRING) error("2nd argument to < is not string when the 1st is.\n");
  error("Bad 1st argument to <.\n");
}

// ------------------------------------------------------------ indexing
void op_index(bool from_end) {
  // The container is on top and the index below it, so the result ends up in the index's slot.
  svalue *c = sp, *i = sp - 1;
  switch (c->type) {
    case SV_STRING: {
      if (i->type != SV_INT)
        error(from_end ? "Indexing a string with an illegal type.\n"
                       : "String indexes must be integers.\n");
      int len = string_length(c);
      // Counting from the end, 1 means the last character: for "hello" the position is 5 - 1 = 4.
      // The 64-bit type keeps the subtraction from overflowing with a very negative index.
      int64_t pos = from_end ? static_cast<int64_t>(len) - i->u.number : i->u.number;
      // A position equal to the length is allowed and reads the terminating zero, so indexing
      // "abc" with 3 gives 0. Arrays and buffers do not allow this.
      if (pos < 0 || pos > len) error("String index out of bounds.\n");
      // The character is read before the string is freed. The cast keeps bytes above 127 from
      // turning negative.
      int ch = static_cast<unsigned char>(c->u.string[pos]);
      free_string_svalue(c);
      --sp;
      set_int(sp, ch);
      return;
    }
    case SV_ARRAY: {
      if (i->type != SV_INT)
        error(from_end ? "Indexing an array with an illegal type\n"
                       : "Array indexes must be integers.\n");
      array *a = c->u.arr;
      int64_t pos;
      if (from_end) {
        // Counting from the end, an index of 0 would give the position just past the last element,
        // which is refused.
        pos = static_cast<int64_t>(a->size) - i->u.number;
        if (pos < 0 || pos >= a->size) error("Array index out of bounds.\n");
      } else {
        pos = i->u.number;
        if (pos < 0) error("Array index must be positive or zero.\n");
        if (pos >= a->size) error("Array index out of bounds.\n");
      }
      svalue *el = &a->item[pos];
      // The element is copied into the index's slot, which held an int and needs no freeing. The
      // array is freed last, because that may destroy the element. An object that has been
      // destructed reads as 0.
      --sp;
      if (el->type == SV_OBJECT && object_is_destructed(el->u.ob))
        *sp = const0;
      else
        assign_svalue_no_free(sp, el);
      free_array(a);
      return;
    }
    case SV_MAPPING:
      // Only plain indexing works on mappings. Counting from the end leaves the switch and ends in
      // the general error.
      if (!from_end) {
        mapping *m = c->u.map;
        const svalue *v = lookup_in_mapping(m, i);
        // The value found may live inside the mapping, and the key may be of a type that holds a
        // reference. The result is therefore copied aside before the key and the mapping are
        // released.
        svalue result;
        if (v->type == SV_OBJECT && object_is_destructed(v->u.ob))
          result = const0;
        else
          assign_svalue_no_free(&result, v);
        --sp;
        free_svalue(sp);
        *sp = result;
        free_mapping(m);
        return;
      }
      break;
    case SV_BUFFER: {
      if (i->type != SV_INT)
        error(from_end ? "Indexing a buffer with an illegal type.\n"
                       : "Buffer indexes must be integers.\n");
      buffer *b = c->u.buf;
      int64_t pos = from_end ? static_cast<int64_t>(b->size) - i->u.number : i->u.number;
      if (pos < 0 || pos >= b->size) error("Buffer index out of bounds.\n");
      int byte = b->item[pos];
      free_buffer(b);
      --sp;
      set_int(sp, byte);
      return;
    }
    case SV_INT:
      if (c->u.number == 0) error("Value being indexed is zero.\n");
      break;
    default:
      break;
  }
  error("Cannot index value of type '%s'.\n", type_name(c->type));
}

void op_member(int m, bool lvalue) {
  // The class may be on the stack itself or be reached through an lvalue; both cases end up at the
  // value that holds it.
  svalue *v = sp->type == SV_LVALUE ? sp->u.lvalue : sp;
  if (v->type != SV_CLASS) error("Tried to take a member of something that isn't a class.\n");
  class_value *cv = v->u.cls;
  // m is compared with the size of this particular class value, so a member number from a larger
  // class is caught.
  if (m >= cv->size) error("Class has no corresponding member.\n");
  svalue *member = &cv->item[m];
  if (lvalue) {
    if (sp->type != SV_LVALUE) {
      // A class value on the stack is normally kept alive by the variable it
      // came from, and the stack's own reference is given up.  A temporary
      // that nothing else holds is parked until the next such assignment.
      static svalue parked = {SV_INT, 0, {0}};
      if (cv->ref > 1) {
        unref_record(cv);
      } else {
        free_svalue(&parked);
        parked = *sp;
      }
    }
    // The slot becomes a pointer to the member. No reference is taken, so the class has to stay
    // alive by other means until the assignment is done.
    sp->type = SV_LVALUE;
    sp->subtype = 0;
    sp->u.lvalue = member;
    return;
  }
  // Freeing the slot can destroy the class along with the member, so the member is copied out
  // first.
  svalue result;
  if (member->type == SV_OBJECT && object_is_destructed(member->u.ob))
    result = const0;
  else
    assign_svalue_no_free(&result, member);
  free_svalue(sp);
  *sp = result;
}

// ------------------------------------------------------------ ranges
namespace {

// Replaces the value and its bounds (count slots in all) by result.
inline void finish_range(int count, const svalue &result) {
  // The caller has already freed the value on top, and the bounds are ints, so the slots can
  // simply be dropped. With count 3, sp moves down by 2 and the result replaces the start bound.
  sp -= count - 1;
  *sp = result;
}

void string_range(svalue *v, int64_t from, int64_t to, int slots) {
  int len = string_length(v);
  // Bounds outside the string are pulled in rather than refused. Both ends are inclusive: for
  // "hello", 1 to 3 copies 3 characters, "ell", and 2 to 99 becomes 2 to 4, "llo".
  if (from < 0) from = 0;
  svalue result;
  if (to >= len) to = len - 1;
  // An end before the start, or a start past the end, gives an empty string and not an error.
  if (to < from || from >= len) {
    put_malloced(&result, string_copy_n("", 0));
  } else {
    put_malloced(&result, string_copy_n(v->u.string + from, static_cast<int>(to - from + 1)));
  }
  // Released only after the characters have been copied into the result.
  free_string_svalue(v);
  finish_range(slots, result);
}

void buffer_range(svalue *v, int64_t from, int64_t to, int slots) {
  buffer *b = v->u.buf;
  // The bounds follow the same rules as in string_range: inclusive, and pulled in to the buffer's
  // limits.
  if (from < 0) from = 0;
  if (to >= b->size) to = b->size - 1;
  svalue result;
  result.type = SV_BUFFER;
  result.subtype = 0;
  if (to < from || from >= b->size) {
    result.u.buf = null_buffer();
  } else {
    buffer *r = allocate_buffer(static_cast<int>(to - from + 1));
    std::memcpy(r->item, b->item + from, static_cast<size_t>(to - from + 1));
    result.u.buf = r;
  }
  free_buffer(b);
  finish_range(slots, result);
}

// Gives 0 for other types, so the callers check the type themselves first.
inline int value_size(const svalue *v) {
  if (v->type == SV_STRING) return string_length(v);
  if (v->type == SV_ARRAY) return v->u.arr->size;
  if (v->type == SV_BUFFER) return v->u.buf->size;
  return 0;
}

// Bounds are worked out in 64 bits but slice_array takes ints. A plain cast could turn a huge
// bound into a small or negative one; this stops at the limits.
inline int clamp_index(int64_t i) {
  if (i < INT32_MIN) return INT32_MIN;
  if (i > INT32_MAX) return INT32_MAX;
  return static_cast<int>(i);
}

}  // namespace

void op_range(bool start_from_end, bool end_from_end) {
  // From the top down the stack holds the value, the end and the start.
  svalue *v = sp, *e = sp - 1, *s = sp - 2;
  if (s->type != SV_INT) error("Start of range [ .. ] interval must be a number.\n");
  if (e->type != SV_INT) error("End of range [ .. ] interval must be a number.\n");
  if (!(v->type & (SV_STRING | SV_ARRAY | SV_BUFFER)))
    error("Bad argument to [ .. ] range operator.\n");
  int size = value_size(v);
  // A bound counted from the end is taken from the size: for "hello" with start 1 and end 2 from
  // the end, the range is 1 to 5 - 2 = 3, giving "ell". Negative or oversized results are left for
  // the helpers to pull in.
  int64_t from = start_from_end ? static_cast<int64_t>(size) - s->u.number : s->u.number;
  int64_t to = end_from_end ? static_cast<int64_t>(size) - e->u.number : e->u.number;
  if (v->type == SV_STRING) {
    string_range(v, from, to, 3);
  } else if (v->type == SV_BUFFER) {
    buffer_range(v, from, to, 3);
  } else {
    svalue result;
    // The array is not freed here, in contrast to the string and buffer helpers, so slice_array
    // has to take over the stack's reference.
    set_array(&result, slice_array(v->u.arr, clamp_index(from), clamp_index(to)));
    finish_range(3, result);
  }
}

void op_open_range(bool from_end) {
  // There is no end bound on the stack, so only two slots are replaced. The end is the last
  // position, size - 1.
  svalue *v = sp, *s = sp - 1;
  if (s->type != SV_INT) error("Start of range [ .. ] interval must be a number.\n");
  if (!(v->type & (SV_STRING | SV_ARRAY | SV_BUFFER)))
    error("Bad argument to [ .. ] range operator.\n");
  int size = value_size(v);
  int64_t from = from_end ? static_cast<int64_t>(size) - s->u.number : s->u.number;
  if (v->type == SV_STRING) {
    string_range(v, from, size - 1, 2);
  } else if (v->type == SV_BUFFER) {
    if (from > size) from = size;
    buffer_range(v, from, size - 1, 2);
  } else {
    svalue result;
    set_array(&result, slice_array(v->u.arr, clamp_index(from), size - 1));
    finish_range(2, result);
  }
}

// ------------------------------------------------------------ assignment
void assign_through_special(svalue *target, svalue *value) {
  if (target->type == SV_LVALUE_BYTE) {
    if (value->type != SV_INT) error("Illegal rhs to char lvalue\n");
    // Only the low 8 bits are stored. The test below looks at the stored byte, so 256 is refused
    // for a string just like 0, since a zero would end the text early. Buffers accept it.
    unsigned char c = static_cast<unsigned char>(value->u.number);
    if (target->subtype == LVALUE_BYTE_STRING && c == 0) error("Strings cannot contain 0 bytes.\n");
    *target->u.lvalue_byte = c;
    return;
  }
  // A range: (s, e, size, owner) in global_lvalue_range.
  lvalue_range &r = global_lvalue_range;
  svalue *owner = r.owner;
  // s is the first position replaced and e is one past the last, so the range covers e - s
  // elements. size is the owner's length as recorded with the range.
  int s = r.index1, e = r.index2, size = r.size;
  switch (owner->type) {
    case SV_STRING: {
      if (value->type != SV_STRING) error("Illegal rhs to string range lvalue.\n");
      int len = string_length(value);
      // A replacement of the same length is written over the old characters, with no new string.
      if (len == e - s) {
        std::memcpy(owner->u.string + s, value->u.string, static_cast<size_t>(len));
        return;
      }
      // An end beyond the size leaves no tail. With size 10, s 2, e 5 and a replacement of 4, the
      // new length is 2 + 4 + 5 = 11.
      int keep_tail = size - e > 0 ? size - e : 0;
      int head = s;
      int total = head + len + keep_tail;
      if (total > max_string_length) total = max_string_length;
      char *n = int_new_string(total);
      int at = 0;
      auto put = [&](const char *p, int k) {
        // total may have been cut to the maximum length, so each piece is limited to the room
        // left. The tail is the first to lose characters, then the new text.
        if (k > total - at) k = total - at;
        if (k > 0) std::memcpy(n + at, p, static_cast<size_t>(k));
        if (k > 0) at += k;
      };
      put(owner->u.string, head);
      put(value->u.string, len);
      put(owner->u.string + e, keep_tail);
      n[at] = '\0';
      // The owner's old text was the source of the head and tail, so it is released only after
      // both have been copied.
      free_string_svalue(owner);
      put_malloced(owner, n);
      return;
    }
    case SV_ARRAY: {
      if (value->type != SV_ARRAY) error("Illegal rhs to array range lvalue\n");
      array *src = value->u.arr;
      array *dst = owner->u.arr;
      if (src->size == e - s) {
        // In place: every holder of the array sees the change.
        ref_record(src);
        // assign_svalue releases the old elements, and one of them could hold the last reference
        // to src. The extra reference taken above keeps src alive until the loop ends.
        for (int i = 0; i < src->size; ++i) assign_svalue(&dst->item[s + i], &src->item[i]);
        free_array(src);
        return;
      }
      int keep_tail = size - e > 0 ? size - e : 0;
      array *n = allocate_empty_array(s + src->size + keep_tail);
      int at = 0;
      // The head, the new elements and the tail are copied with references of their own, so
      // freeing the old array afterwards does not take them away. Other holders of the old array
      // keep it unchanged.
      for (int i = 0; i < s; ++i) assign_svalue_no_free(&n->item[at++], &dst->item[i]);
      for (int i = 0; i < src->size; ++i) assign_svalue_no_free(&n->item[at++], &src->item[i]);
      for (int i = e; i < size; ++i) assign_svalue_no_free(&n->item[at++], &dst->item[i]);
      free_array(dst);
      owner->u.arr = n;
      return;
    }
    case SV_BUFFER: {
      if (value->type != SV_BUFFER) error("Illegal rhs to buffer range lvalue.\n");
      buffer *src = value->u.buf;
      buffer *dst = owner->u.buf;
      if (src->size == e - s) {
        // memmove, because the buffer may be assigned to a range of itself and the areas would
        // then overlap.
        std::memmove(dst->item + s, src->item, static_cast<size_t>(src->size));
        return;
      }
      int keep_tail = size - e > 0 ? size - e : 0;
      buffer *n = allocate_buffer(s + src->size + keep_tail);
      std::memcpy(n->item, dst->item, static_cast<size_t>(s));
      std::memcpy(n->item + s, src->item, static_cast<size_t>(src->size));
      if (keep_tail)
        std::memcpy(n->item + s + src->size, dst->item + e, static_cast<size_t>(keep_tail));
      free_buffer(dst);
      // Only this owner gets the new buffer; the reference to the old one was given up above.
      owner->u.buf = n;
      return;
    }
    default:
      error("Range lvalue on illegal type\n");
  }
}

namespace {

// Leaves the compound assignment's result: nothing for the (void) forms,
// else a copy of the new value in place of the right-hand side.
inline void finish_compound(svalue *r, const svalue *t, bool void_form) {
  if (void_form) {
    pop_stack();
  } else {
    free_svalue(r);
    // The new value is copied out of the target, so target and stack each hold their own
    // reference.
    assign_svalue_no_free(r, t);
  }
}

// Character lvalues in compound assignments and increments.
inline unsigned char *char_target(svalue *t) { return t->u.lvalue_byte; }

}  // namespace

void op_add_eq(bool void_form) {
  // The lvalue on top is only a pointer to the target, so it is dropped without freeing. The
  // right-hand side is then on top, where the result will go.
  svalue *t = sp->u.lvalue;
  --sp;
  svalue *r = sp;
  char buf[64];
  switch (t->type) {
    case SV_LVALUE_BYTE: {
      if (r->type != SV_INT) error("Bad right type to += of char lvalue.\n");
      // The sum is cut to 8 bits: 250 + 10 is 260 and is stored as 4. The check for zero comes
      // before the store, so a refused result leaves the string unchanged.
      unsigned char c = static_cast<unsigned char>(*char_target(t) + r->u.number);
      if (t->subtype == LVALUE_BYTE_STRING && c == 0) error("Strings cannot contain 0 bytes.\n");
      *char_target(t) = c;
      if (void_form)
        --sp;
      else
        set_int(r, c);
      return;
    }
    // An int target stays an int even when a float is added: 5 += 2.75 stores 7. float_to_int
    // deals with results that do not fit.
    case SV_INT:
      if (r->type == SV_INT)
        set_int(t, wrap_add(t->u.number, r->u.number));
      else if (r->type == SV_FLOAT)
        set_int(t, float_to_int(static_cast<float>(t->u.number) + r->u.real));
      else
        error("Left hand side of += is a number (or zero); right side is not a number.\n");
      break;
    case SV_FLOAT:
      if (!is_number(r))
        error("Left hand side of += is a number (or zero); right side is not a number.\n");
      set_float(t, t->u.real + as_float(r));
      break;
    case SV_STRING:
      if (r->type == SV_STRING) {
        // As in op_add, text shared by both sides is joined in a new string. The right-hand
        // reference stays on the stack for finish_compound to release.
        if (r->u.string == t->u.string) {
          char *s = concat_texts(t->u.string, string_length(t), r->u.string, string_length(r));
          free_string_svalue(t);
          put_malloced(t, s);
        } else {
          append_to_string(t, r->u.string, string_length(r));
        }
      } else if (is_number(r)) {
        int n = number_text(buf, sizeof buf, r);
        append_to_string(t, buf, n);
      } else {
        bad_argument(r, SV_STRING | SV_INT | SV_FLOAT, 2, F_ADD_EQ);
      }
      break;
    case SV_ARRAY:
      if (r->type != SV_ARRAY) bad_argument(r, SV_ARRAY, 2, F_ADD_EQ);
      // add_array takes over the stack's reference to the right operand
      // only when it succeeds; on an error the stack still owns it.
      t->u.arr = add_array(t->u.arr, r->u.arr);
      *r = const0;
      break;
    case SV_MAPPING:
      if (r->type != SV_MAPPING) bad_argument(r, SV_MAPPING, 2, F_ADD_EQ);
      // The target keeps the same mapping, so other holders of it see the added entries.
      absorb_mapping(t->u.map, r->u.map);
      break;
    case SV_BUFFER:
      if (r->type != SV_BUFFER) bad_argument(r, SV_BUFFER, 2, F_ADD_EQ);
      {
        // The target gets a new buffer here, so other holders of the old one keep their contents.
        // The right-hand side stays on the stack until finish_compound.
        buffer *n = concat_buffers(t->u.buf, r->u.buf);
        free_buffer(t->u.buf);
        t->u.buf = n;
      }
      break;
    default:
      bad_arg(1, F_ADD_EQ);
  }
  finish_compound(r, t, void_form);
}

void op_compound_assign(int instr) {
  // The stack is laid out as in op_add_eq, but there is no void form: the result is left on the
  // stack each time.
  svalue *t = sp->u.lvalue;
  --sp;
  svalue *r = sp;
  // Set when an int target is combined with a float, in which case the result pushed at the end is
  // a float.
  bool int_t_float_r = false;
  switch (instr) {
    case F_SUB_EQ: {
      constexpr uint16_t OK = SV_INT | SV_FLOAT | SV_ARRAY;
      if (!(r->type & OK)) error("Bad right type to -=\n");
      if (!(t->type & OK)) error("Bad left type to -=\n");
      if (t->type == SV_INT && r->type == SV_INT) {
        set_int(t, wrap_sub(t->u.number, r->u.number));
      } else if (t->type == SV_INT && r->type == SV_FLOAT) {
        // For a target of 10, subtracting 2.5 gives 7.5 and stores 7. The expression's value is
        // then 7.0, taken from the stored int and not from the exact result.
        set_int(t, float_to_int(static_cast<float>(t->u.number) - r->u.real));
        int_t_float_r = true;
      } else if (t->type == SV_FLOAT && is_number(r)) {
        set_float(t, t->u.real - as_float(r));
      } else if (t->type == SV_ARRAY && r->type == SV_ARRAY) {
        // subtract_array takes over both references, but finish_compound will free the right-hand
        // side as well. The extra reference makes up for that.
        ref_record(r->u.arr);
        t->u.arr = subtract_array(t->u.arr, r->u.arr);
      } else {
        error("Arguments to -= do not match in type.\n");
      }
      break;
    }
    case F_MULT_EQ: {
      if (is_number(t) && is_number(r)) {
        if (t->type == SV_INT && r->type == SV_INT) {
          set_int(t, wrap_mul(t->u.number, r->u.number));
        } else if (t->type == SV_INT) {
          set_int(t, float_to_int(static_cast<float>(t->u.number) * r->u.real));
          int_t_float_r = true;
        } else {
          set_float(t, t->u.real * as_float(r));
        }
      } else if (t->type == SV_MAPPING && r->type == SV_MAPPING) {
        mapping *n = compose_mapping(t->u.map, r->u.map, 1);
        // The composed mapping is a separate one, so the target's old reference is given up before
        // the pointer is replaced.
        free_mapping(t->u.map);
        t->u.map = n;
      } else if (r->type & (SV_INT | SV_FLOAT | SV_MAPPING)) {
        error("Bad left type to *=\n");
      } else {
        error("Bad right type to *=\n");
      }
      break;
    }
    case F_DIV_EQ: {
      if (!is_number(r)) error("Bad right type to /=\n");
      if (!is_number(t)) error("Bad left type to /=\n");
      // Each combination tests for zero in the divisor's own type before the target is touched.
      // The letters at the end of the messages tell the pair apart, target first: n for an int and
      // r for a float.
      if (t->type == SV_INT && r->type == SV_INT) {
        if (r->u.number == 0) error("Division by 0nn\n");
        set_int(t, safe_div(t->u.number, r->u.number));
      } else if (t->type == SV_INT) {
        if (r->u.real == 0.0f) error("Division by 0nr\n");
        set_int(t, float_to_int(static_cast<float>(t->u.number) / r->u.real));
        int_t_float_r = true;
      } else if (r->type == SV_FLOAT) {
        if (r->u.real == 0.0f) error("Division by 0rr\n");
        set_float(t, t->u.real / r->u.real);
      } else {
        if (r->u.number == 0) error("Division by 0rn\n");
        set_float(t, t->u.real / static_cast<float>(r->u.number));
      }
      break;
    }
    case F_MOD_EQ:
      // The percent sign is doubled because error() takes a printf-style format.
      if (t->type != SV_INT) error("Bad left type to %%=\n");
      if (r->type != SV_INT) error("Bad right type to %%=\n");
      if (r->u.number == 0) error("Modulo by 0\n");
      set_int(t, safe_mod(t->u.number, r->u.number));
      break;
    default: {
      // The operators left over need ints on both sides. An opcode that is none of the first four
      // counts as >>=, both in the name and in the calculation below, so the two chains must be
      // kept in the same order.
      const char *name = instr == F_AND_EQ   ? "&="
                         : instr == F_OR_EQ  ? "|="
                         : instr == F_XOR_EQ ? "^="
                         : instr == F_LSH_EQ ? "<<="
                                             : ">>=";
      if (t->type != SV_INT) error("Bad left type to %s\n", name);
      if (r->type != SV_INT) error("Bad right type to %s\n", name);
      int32_t a = t->u.number, b = r->u.number;
      int32_t res = instr == F_AND_EQ   ? (a & b)
                    : instr == F_OR_EQ  ? (a | b)
                    : instr == F_XOR_EQ ? (a ^ b)
                    : instr == F_LSH_EQ ? shift_left(a, b)
                                        : shift_right(a, b);
      set_int(t, res);
      break;
    }
  }
  if (int_t_float_r) {
    // The int target keeps an int; the expression's value is its float.
    free_svalue(r);
    set_float(r, static_cast<float>(t->u.number));
    return;
  }
  finish_compound(r, t, false);
}

void op_increment(int instr) {
  // The other three opcodes count down. F_INC and F_DEC leave no result, the PRE forms leave the
  // new value and the POST forms the old one.
  bool up = instr == F_INC || instr == F_PRE_INC || instr == F_POST_INC;
  svalue *t = sp->u.lvalue;
  switch (t->type) {
    case SV_INT: {
      // The old value is saved because the target is changed before the result is chosen. The slot
      // that held the lvalue takes the result, or is dropped for the forms without one.
      int32_t old = t->u.number;
      set_int(t, up ? wrap_add(old, 1) : wrap_sub(old, 1));
      if (instr == F_INC || instr == F_DEC)
        --sp;
      else
        set_int(sp, (instr == F_POST_INC || instr == F_POST_DEC) ? old : t->u.number);
      return;
    }
    case SV_FLOAT: {
      float old = t->u.real;
      // Beyond 16777216 a float can no longer hold every whole number, so adding 1 may leave the
      // value unchanged.
      t->u.real = up ? old + 1.0f : old - 1.0f;
      if (instr == F_INC || instr == F_DEC)
        --sp;
      else
        set_float(sp, (instr == F_POST_INC || instr == F_POST_DEC) ? old : t->u.real);
      return;
    }
    case SV_LVALUE_BYTE: {
      unsigned char old = *char_target(t);
      // The byte wraps, so 255 + 1 becomes 0 and 0 - 1 becomes 255. In a string a result of 0 is
      // refused before anything is stored.
      unsigned char now = static_cast<unsigned char>(up ? old + 1 : old - 1);
      if (t->subtype == LVALUE_BYTE_STRING && now == 0) error("Strings cannot contain 0 bytes.\n");
      *char_target(t) = now;
      if (instr == F_INC || instr == F_DEC)
        --sp;
      else
        set_int(sp, (instr == F_POST_INC || instr == F_POST_DEC) ? old : now);
      return;
    }
    default:
      error(up ? "++ of non-numeric argument\n" : "-- of non-numeric argument\n");
  }
}
