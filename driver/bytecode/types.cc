// Compiler type codes: printing them and deciding which types may stand
// where another is required.
#include "bytecode/types.h"

const char *const compiler_type_names[NUM_BASE_TYPES] = {"unknown",  "mixed",  "void",   "void",
                                                         "int",      "string", "object", "mapping",
                                                         "function", "float",  "buffer"};

const char *(*type_class_name)(int class_index) = nullptr;

namespace {

constexpr unsigned bit(int t) { return 1u << t; }

// Base types that a value of the indexed base type may stand for.
constexpr unsigned compatible_set[NUM_BASE_TYPES] = {
    /* unknown  */ 0,
    /* mixed    */ 0xffffffffu,
    /* novalue  */ bit(TYPE_MIXED) | bit(TYPE_NOVALUE) | bit(TYPE_VOID) | bit(TYPE_INT),
    /* void     */ bit(TYPE_MIXED) | bit(TYPE_VOID) | bit(TYPE_INT),
    /* int      */ bit(TYPE_MIXED) | bit(TYPE_INT) | bit(TYPE_FLOAT),
    /* string   */ bit(TYPE_MIXED) | bit(TYPE_STRING),
    /* object   */ bit(TYPE_MIXED) | bit(TYPE_OBJECT),
    /* mapping  */ bit(TYPE_MIXED) | bit(TYPE_MAPPING),
    /* function */ bit(TYPE_MIXED) | bit(TYPE_FUNCTION),
    /* float    */ bit(TYPE_MIXED) | bit(TYPE_INT) | bit(TYPE_FLOAT),
    /* buffer   */ bit(TYPE_MIXED) | bit(TYPE_BUFFER),
};

constexpr unsigned strict_set[NUM_BASE_TYPES] = {
    /* unknown  */ bit(TYPE_MIXED) | bit(TYPE_UNKNOWN),
    /* mixed    */ 0xffffffffu,
    /* novalue  */ bit(TYPE_MIXED) | bit(TYPE_NOVALUE) | bit(TYPE_VOID),
    /* void     */ bit(TYPE_MIXED) | bit(TYPE_NOVALUE) | bit(TYPE_VOID),
    /* int      */ bit(TYPE_MIXED) | bit(TYPE_INT),
    /* string   */ bit(TYPE_MIXED) | bit(TYPE_STRING),
    /* object   */ bit(TYPE_MIXED) | bit(TYPE_OBJECT),
    /* mapping  */ bit(TYPE_MIXED) | bit(TYPE_MAPPING),
    /* function */ bit(TYPE_MIXED) | bit(TYPE_FUNCTION),
    /* float    */ bit(TYPE_MIXED) | bit(TYPE_FLOAT),
    /* buffer   */ bit(TYPE_MIXED) | bit(TYPE_BUFFER),
};

// Whether base type `t2` is in the set of base type `t1`.  Codes outside the
// table (a class index, a corrupt code) accept and are accepted by nothing.
bool in_set(const unsigned *sets, int t1, int t2) {
  if (t1 < 0 || t1 >= NUM_BASE_TYPES || t2 < 0 || t2 >= NUM_BASE_TYPES) return false;
  return (sets[t1] & bit(t2)) != 0;
}

// The structural rules shared by all three checks.  Returns 1 or 0 when
// they decide, -1 when the base-type sets must decide.
int structural_check(int t1, int t2) {
  if (t1 == TYPE_MIXED || t2 == TYPE_MIXED) return 1;
  if ((t1 == TYPE_MIXED_ARRAY && type_is_array(t2)) ||
      (t2 == TYPE_MIXED_ARRAY && type_is_array(t1)))
    return 1;
  if (type_is_class(t1)) return t1 == t2;
  if (type_is_array(t1)) return type_is_array(t2) && t1 == t2;
  if (type_is_array(t2) || type_is_class(t2)) return 0;
  return -1;
}

}  // namespace

std::string get_type_name(int type) {
  static const struct {
    int bit;
    const char *text;
  } modifiers[] = {
      {DECL_STATIC, "static "},       {DECL_NOMASK, "nomask "}, {DECL_PRIVATE, "private "},
      {DECL_PROTECTED, "protected "}, {DECL_PUBLIC, "public "}, {DECL_VARARGS, "varargs "},
  };
  std::string out;
  for (const auto &m : modifiers)
    if (type & m.bit) out += m.text;
  if (type & TYPE_MOD_CLASS) {
    const char *name = type_class_name ? type_class_name(type & TYPE_CLASS_INDEX_MASK) : nullptr;
    out += "class ";
    out += name ? name : "?";
  } else {
    int base = type & TYPE_BASE_MASK;
    out += base < NUM_BASE_TYPES ? compiler_type_names[base] : "unknown";
  }
  out += ' ';
  if (type & TYPE_MOD_ARRAY) out += "* ";
  return out;
}

std::string get_two_types(int type1, int type2) {
  return "( " + get_type_name(type1) + "vs " + get_type_name(type2) + ")";
}

bool compatible_types(int t1, int t2) {
  t1 &= TYPE_MASK;
  t2 &= TYPE_MASK;
  int decided = structural_check(t1, t2);
  if (decided >= 0) return decided;
  return in_set(compatible_set, t1, t2);
}

bool compatible_types2(int t1, int t2) {
  t1 &= TYPE_MASK;
  t2 &= TYPE_MASK;
  int decided = structural_check(t1, t2);
  if (decided >= 0) return decided;
  return in_set(compatible_set, t1, t2) || in_set(compatible_set, t2, t1);
}

bool is_type(int t1, int t2) {
  t1 &= TYPE_MASK;
  t2 &= TYPE_MASK;
  int decided = structural_check(t1, t2);
  if (decided >= 0) return decided;
  return in_set(strict_set, t2, t1);
}
