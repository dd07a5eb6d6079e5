/*
 * Encodes a value in two walks and decodes text in one pass. Saving first measures with
 * value_size, then writes with save_value; the two must agree on every character, and only the
 * first limits depth and length, so svalue_save_size has to run before save_svalue. In decoding,
 * value picks a reader by the first character, and aggregate calls it back for its elements.
 * Finished elements wait on one shared stack until their aggregate closes. Failures travel up as
 * error bits, or as -1, which the enclosing aggregate turns into its own bit.
 */
#include "objects/save_value.h"

#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "values/array.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"

int save_svalue_depth;

namespace {

// ------------------------------------------------------------------ saving

int float_text(float f, char *out, size_t room) {
  // The # flag keeps the decimal point even when no fraction follows, so 1.0 becomes "1.00000" and
  // reads back as a float, not as an integer.
  return snprintf(out, room, "%#g", static_cast<double>(f));
}

// Counts two quotes plus one character each, or two where a backslash is put in front: a"b takes 2
// + 1 + 2 + 1 = 6. A newline stays one character because save_value writes it as a carriage
// return.
int64_t string_save_size(const svalue *v) {
  int len = svalue_strlen(v);
  const char *s = v->u.string;
  int64_t size = 2;
  for (int i = 0; i < len; i++) size += (s[i] == '"' || s[i] == '\\') ? 2 : 1;
  return size;
}

int64_t value_size(const svalue *v);

struct map_size_walk {
  int64_t total;
};

// The depth counter is reset first because the error leaves value_size without passing its
// decrements.
[[noreturn]] void too_large() {
  save_svalue_depth = 0;
  error("Out of memory\n");
}

int add_entry_size(mapping *, map_node *node, void *data) {
  auto *walk = static_cast<map_size_walk *>(data);
  // The two added ones are the ":" after the key and the "," after the value.
  walk->total += value_size(&node->key) + 1 + value_size(&node->value) + 1;
  if (walk->total > MAX_SAVE_SIZE) too_large();
  return 0;
}

// Size without the NUL.  Shared aggregates count once per reference, so a
// value of modest size can stand for an enormous text (({ a, a }) nested
// a hundred times): the walk stops as soon as the text would pass
// MAX_SAVE_SIZE, which also bounds its time.
int64_t value_size(const svalue *v) {
  char buf[64];
  switch (v->type) {
    case SV_INT:
      // Must use the same format as save_value, since the buffer is sized from this result.
      return snprintf(buf, sizeof buf, "%d", static_cast<int>(v->u.number));
    case SV_FLOAT:
      return float_text(v->u.real, buf, sizeof buf);
    case SV_STRING:
      return string_save_size(v);
    case SV_ARRAY:
    case SV_CLASS:
    case SV_MAPPING:
      break;
    default:
      // Inside an aggregate only the separator remains, so an array holding one object is written
      // "({,})" and reads back as an array holding 0.
      return 0;  // objects, function pointers, buffers
  }
  // The outermost aggregate raises the counter to 1, so 100 levels pass and the 101st raises the
  // error.
  if (++save_svalue_depth > MAX_SAVE_SVALUE_DEPTH) {
    save_svalue_depth = 0;
    error("Mappings and/or arrays nested too deep (%d) for save_object\n", MAX_SAVE_SVALUE_DEPTH);
  }
  // Four characters for the opening and closing brackets. An array of 1 and 2 is "({1,2,})": 4 +
  // (1 + 1) + (1 + 1) = 8.
  int64_t total = 4;
  if (v->type == SV_MAPPING) {
    map_size_walk walk{0};
    mapTraverse(v->u.map, add_entry_size, &walk);
    total += walk.total;
  } else {
    int n = v->type == SV_ARRAY ? v->u.arr->size : v->u.cls->size;
    const svalue *items = v->type == SV_ARRAY ? v->u.arr->item : v->u.cls->item;
    for (int i = 0; i < n; i++) {
      total += value_size(&items[i]) + 1;
      // Checked after each element, so the sum stays far from overflow and the walk ends early.
      if (total > MAX_SAVE_SIZE) too_large();
    }
  }
  save_svalue_depth--;
  return total;
}

// Copies without the NUL; whoever needs a terminated text adds it after the last piece.
void put(char **cursor, const char *text) {
  size_t n = strlen(text);
  memcpy(*cursor, text, n);
  *cursor += n;
}

void save_value(const svalue *v, char **cursor);

int save_entry(mapping *, map_node *node, void *data) {
  char **cursor = static_cast<char **>(data);
  save_value(&node->key, cursor);
  *(*cursor)++ = ':';
  save_value(&node->value, cursor);
  *(*cursor)++ = ',';
  return 0;
}

// Has no depth or room check of its own: it relies on a preceding value_size walk over the same,
// unchanged value.
void save_value(const svalue *v, char **cursor) {
  char buf[64];
  switch (v->type) {
    case SV_INT:
      snprintf(buf, sizeof buf, "%d", static_cast<int>(v->u.number));
      put(cursor, buf);
      return;
    case SV_FLOAT:
      float_text(v->u.real, buf, sizeof buf);
      put(cursor, buf);
      return;
    case SV_STRING: {
      int len = svalue_strlen(v);
      const char *s = v->u.string;
      char *out = *cursor;
      *out++ = '"';
      // Goes by the stored length, as string_save_size does, so both see the same characters.
      for (int i = 0; i < len; i++) {
        char c = s[i];
        if (c == '"' || c == '\\') {
          *out++ = '\\';
          *out++ = c;
        } else if (c == '\n') {
          *out++ = '\r';
        } else {
          *out++ = c;
        }
      }
      *out++ = '"';
      *cursor = out;
      return;
    }
    case SV_ARRAY:
    case SV_CLASS: {
      bool is_array = v->type == SV_ARRAY;
      int n = is_array ? v->u.arr->size : v->u.cls->size;
      const svalue *items = is_array ? v->u.arr->item : v->u.cls->item;
      put(cursor, is_array ? "({" : "(/");
      for (int i = 0; i < n; i++) {
        save_value(&items[i], cursor);
        *(*cursor)++ = ',';
      }
      put(cursor, is_array ? "})" : "/)");
      return;
    }
    case SV_MAPPING:
      put(cursor, "([");
      mapTraverse(v->u.map, save_entry, cursor);
      put(cursor, "])");
      return;
    default:
      return;  // objects, function pointers and buffers are saved as nothing
  }
}

// --------------------------------------------------------------- restoring

// Values decoded for the aggregates still open, innermost last.  Every entry
// holds a reference; a failed or abandoned decode frees the ones it added.
std::vector<svalue> &pending() {
  static std::vector<svalue> &values = *new std::vector<svalue>;
  return values;
}

// Frees from the top down to base, leaving the entries of the enclosing aggregates in place.
void free_pending_from(size_t base) {
  std::vector<svalue> &p = pending();
  while (p.size() > base) {
    free_svalue(&p.back());
    p.pop_back();
  }
}

enum class context { top, element, key };

// Each reader starts at the first character of its value and, on success inside an aggregate,
// leaves p just past the separator.
struct decoder {
  char *p;

  // A string; p is at the opening quote.  The text is unescaped in place.
  int string(svalue *result, context where, bool shared) {
    char *start = ++p;
    // out never overtakes p, because each step reads at least as many characters as it writes;
    // that is what makes unescaping in place possible.
    char *out = start;
    for (;;) {
      char c = *p;
      if (c == '\0') return ERR_RESTORE_STRING;
      p++;
      if (c == '"') break;
      if (c == '\\') {
        // A backslash as the last character would otherwise carry p past the NUL.
        if (*p == '\0') return ERR_RESTORE_STRING;
        c = *p++;
      } else if (c == '\r') {
        c = '\n';
      }
      *out++ = c;
    }
    // The separator is checked before the string is made, so a failure here has nothing to free.
    if (where == context::top) {
      if (*p != '\0') return ERR_RESTORE_STRING;
    } else {
      char expected = where == context::key ? ':' : ',';
      if (*p != expected) return ERR_RESTORE_STRING;
      p++;
    }
    int len = static_cast<int>(out - start);
    result->type = SV_STRING;
    // Mapping keys come as shared strings, other strings as their own malloced copies.
    if (shared) {
      result->subtype = STR_SHARED;
      result->u.string = make_shared_string_n(start, len);
    } else {
      result->subtype = STR_MALLOC;
      result->u.string = string_copy_n(start, len);
    }
    return 0;
  }

  // A number; p is at '-' or a digit.  The character that ends it is taken
  // as its separator without a check (but the end of the text is not
  // passed).
  int number(svalue *result) {
    bool negative = false;
    if (*p == '-') {
      negative = true;
      p++;
      if (*p < '0' || *p > '9') return ERR_RESTORE_NUMERIC;
    }
    // Both forms are gathered at once, since only a later "." or "e" tells whether the digits
    // belong to a float.
    uint32_t whole = 0;  // wraps like the machine's integers
    double mantissa = 0;
    while (*p >= '0' && *p <= '9') {
      whole = whole * 10 + static_cast<uint32_t>(*p - '0');
      mantissa = mantissa * 10 + (*p - '0');
      p++;
    }
    bool is_float = false;
    if (*p == '.') {
      // Six significant digits before the point are written as "123456."
      // with no fraction digits; that must read back.
      is_float = true;
      p++;
      double scale = 0.1;
      while (*p >= '0' && *p <= '9') {
        mantissa += (*p - '0') * scale;
        scale /= 10;
        p++;
      }
    }
    if (*p == 'e') {
      is_float = true;
      p++;
      bool down;
      // The sign is required: "1e+06" is read, while "1e6" is a malformed number.
      if (*p == '+') {
        down = false;
      } else if (*p == '-') {
        down = true;
      } else {
        return ERR_RESTORE_NUMERIC;
      }
      p++;
      if (*p < '0' || *p > '9') return ERR_RESTORE_NUMERIC;
      int exponent = 0;
      while (*p >= '0' && *p <= '9') {
        // Digits past this bound are skipped, which keeps the exponent at 999999 or less and the
        // int from overflowing.
        if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        p++;
      }
      // Zero is left alone because 0 times an infinite power would be NaN, and the range check
      // below would then refuse it.
      if (mantissa != 0) mantissa *= std::pow(10.0, down ? -exponent : exponent);
    }
    // A float beyond the range of floats would become an infinity, which
    // has no encoding that reads back; it is a malformed number.
    if (is_float && !(mantissa <= FLT_MAX)) return ERR_RESTORE_NUMERIC;
    if (*p != '\0') p++;
    if (is_float) {
      if (negative) mantissa = -mantissa;
      set_float(result, static_cast<float>(mantissa));
    } else {
      // Negating as unsigned handles the lowest integer: for "-2147483648" whole is 2147483648,
      // and 0 - whole wraps to the same bits, which are that number as an int32_t.
      if (negative) whole = 0u - whole;
      set_int(result, static_cast<int32_t>(whole));
    }
    return 0;
  }

  // One value in an aggregate or at the top level.  In an aggregate an empty
  // value (the separator right away) is the integer 0.
  int value(svalue *result, context where, int depth) {
    *result = const0;
    char c = *p;
    if (c == '"') return string(result, where, where == context::key);
    if (c == '-' || (c >= '0' && c <= '9')) return number(result);
    if (c == '(') {
      // The top level passes depth 0, so the outermost aggregate is level 1, counted as in saving.
      int bits = aggregate(result, depth + 1);
      if (bits || where == context::top) return bits;
      char expected = where == context::key ? ':' : ',';
      if (*p != expected) {
        // The nested aggregate was complete and is owned by result, so it must be freed before the
        // failure is reported.
        free_svalue(result);
        *result = const0;
        return -1;  // the enclosing aggregate is malformed
      }
      p++;
      return 0;
    }
    if (where == context::top) return 0;  // anything else is the integer 0
    char expected = where == context::key ? ':' : ',';
    if (c == expected) {
      p++;
      return 0;
    }
    return -1;  // no value here: the caller decides
  }

  static int error_bit_of(int bracket) {
    switch (bracket) {
      case '[':
        return ERR_RESTORE_MAPPING;
      case '/':
        return ERR_RESTORE_CLASS;
      default:
        return ERR_RESTORE_ARRAY;
    }
  }

  // An aggregate; p is at its '('.
  int aggregate(svalue *result, int depth) {
    p++;
    char kind = *p;
    if (kind != '{' && kind != '[' && kind != '/') return ERR_RESTORE_GENERAL;
    p++;
    int bit = error_bit_of(kind);
    if (depth > MAX_SAVE_SVALUE_DEPTH) return bit;
    char close = kind == '{' ? '}' : kind == '[' ? ']' : '/';
    std::vector<svalue> &stack = pending();
    size_t base = stack.size();
    for (;;) {
      // Tested before each element, which lets an empty aggregate such as "({})" through. Reading
      // p[1] is in bounds because *p is not the NUL here.
      if (*p == close && p[1] == ')') {
        p += 2;
        break;
      }
      svalue v;
      int bits = value(&v, kind == '[' ? context::key : context::element, depth);
      // A value goes on the stack only when it decoded; on failure v owns nothing, so freeing the
      // entries above base is enough.
      if (bits == 0) {
        stack.push_back(v);
      } else {
        free_pending_from(base);
        return bits < 0 ? bit : bits;
      }
      if (kind == '[') {
        // The key is already on the stack, so a failing value frees it with the rest. Keys and
        // values therefore alternate, and n is even for a mapping.
        bits = value(&v, context::element, depth);
        if (bits == 0) {
          stack.push_back(v);
        } else {
          free_pending_from(base);
          return bits < 0 ? bit : bits;
        }
      }
    }
    size_t n = stack.size() - base;
    if (kind == '[') {
      mapping *m;
      try {
        m = allocate_mapping(static_cast<int>(n / 2));
      } catch (...) {
        free_pending_from(base);
        throw;
      }
      size_t at = base;
      try {
        for (; at < stack.size(); at += 2) {
          svalue *place = find_for_insert(m, &stack[at], 1);
          *place = stack[at + 1];
          // Ownership has passed to the mapping; without this the cleanup below would free the
          // value a second time.
          stack[at + 1] = const0;
        }
      } catch (...) {
        free_mapping(m);
        free_pending_from(base);
        throw;
      }
      free_pending_from(base);  // the keys; the values moved into the mapping
      set_mapping(result, m);
    } else if (kind == '{') {
      // The size limits are met as a format error, with the elements freed, before an array is
      // allocated.
      if (n > 0xffff || n > static_cast<size_t>(max_array_size)) {
        free_pending_from(base);
        return bit;
      }
      array *a = allocate_empty_array(static_cast<int>(n));
      for (size_t i = 0; i < n; i++) a->item[i] = stack[base + i];
      // Shrinks without freeing, since the array now holds the references that the stack held.
      stack.resize(base);
      set_array(result, a);
    } else {
      if (n > 0xffff) {
        free_pending_from(base);
        return bit;
      }
      class_value *cls = allocate_class_by_size(static_cast<int>(n));
      for (size_t i = 0; i < n; i++) cls->item[i] = stack[base + i];
      stack.resize(base);
      set_class(result, cls);
    }
    return 0;
  }
};

}  // namespace

// The counter is cleared before and after, so an earlier walk cannot shift the depth limit of this
// one. The final check is the one that catches a long string outside an aggregate.
int svalue_save_size(const svalue *v) {
  save_svalue_depth = 0;
  int64_t size = value_size(v) + 1;
  save_svalue_depth = 0;
  if (size > MAX_SAVE_SIZE) too_large();
  return static_cast<int>(size);
}

void save_svalue(const svalue *v, char **cursor) { save_value(v, cursor); }

int restore_svalue(char **cursor, svalue *result) {
  decoder d{*cursor};
  // Entries below base may belong to a decode still in progress, so only newer ones are freed when
  // an exception passes.
  size_t base = pending().size();
  int bits;
  try {
    bits = d.value(result, context::top, 0);
  } catch (...) {
    free_pending_from(base);
    *result = const0;
    throw;
  }
  if (bits) *result = const0;
  *cursor = d.p;
  return bits;
}

char *save_variable(const svalue *v) {
  int size = svalue_save_size(v);
  // size includes the NUL, so the text itself has size - 1 characters and the terminator lands at
  // text[size - 1].
  char *text = int_new_string(size - 1);
  char *cursor = text;
  save_svalue(v, &cursor);
  *cursor = '\0';
  return text;
}

namespace {

// 0 when text decoded into *result, else the message of the failure.
const char *restore_failure(svalue *result, char *text) {
  char *cursor = text;
  svalue v;
  int bits = restore_svalue(&cursor, &v);
  // The old value is freed only after decoding has returned; if an exception leaves
  // restore_svalue, result is still as it was.
  free_svalue(result);
  *result = v;
  if (bits & ERR_RESTORE_GENERAL) return "restore_object(): Illegal general format.\n";
  if (bits & ERR_RESTORE_NUMERIC) return "restore_object(): Illegal numeric format.\n";
  if (bits & ERR_RESTORE_ARRAY) return "restore_object(): Illegal array format.\n";
  if (bits & ERR_RESTORE_MAPPING) return "restore_object(): Illegal mapping format.\n";
  if (bits & ERR_RESTORE_STRING) return "restore_object(): Illegal string format.\n";
  if (bits & ERR_RESTORE_CLASS) return "restore_object(): Illegal class format.\n";
  return nullptr;
}

}  // namespace

void restore_variable(svalue *result, char *text) {
  const char *failure = restore_failure(result, text);
  if (failure) error("%s", failure);
}

void f_save_variable() {
  char *text = save_variable(sp);
  pop_stack();
  push_malloced_string(text);
}

void f_restore_variable() {
  // Decoding rewrites its text, so it works on a copy and the string on the stack stays intact.
  char *copy = string_copy_n(sp->u.string, svalue_strlen(sp));
  svalue v = const0;
  const char *failure;
  try {
    failure = restore_failure(&v, copy);
  } catch (...) {
    free_malloced_string(copy);
    throw;
  }
  // Freed before the error is raised, because error does not come back here.
  free_malloced_string(copy);
  if (failure) error("%s", failure);
  // The argument leaves the stack only once the result is ready, which then takes its slot.
  pop_stack();
  *++sp = v;
}
