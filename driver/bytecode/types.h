// Compiler type codes and the typing rules between them.
//
// A compiler type is one 16-bit word: a base type in the low bits, 0x20 for
// "array of", 0x40 for a class type (the low bits then index the program's
// class table), and the declaration modifiers in bits 0x100..0x4000.  These
// codes are the compiler's own; they are not the svalue type bits.
#ifndef TESMO_BYTECODE_TYPES_H
#define TESMO_BYTECODE_TYPES_H

#include <string>

using compiler_type = unsigned short;

constexpr int TYPE_UNKNOWN = 0;
constexpr int TYPE_MIXED = 1;
constexpr int TYPE_NOVALUE = 2;  // result of an efun that returns nothing
constexpr int TYPE_VOID = 3;
constexpr int TYPE_INT = 4;
constexpr int TYPE_STRING = 5;
constexpr int TYPE_OBJECT = 6;
constexpr int TYPE_MAPPING = 7;
constexpr int TYPE_FUNCTION = 8;
constexpr int TYPE_FLOAT = 9;
constexpr int TYPE_BUFFER = 10;
constexpr int NUM_BASE_TYPES = 11;

constexpr int TYPE_MOD_ARRAY = 0x20;
constexpr int TYPE_MOD_CLASS = 0x40;
constexpr int TYPE_MIXED_ARRAY = TYPE_MOD_ARRAY | TYPE_MIXED;
constexpr int TYPE_BASE_MASK = 0x1f;
constexpr int TYPE_CLASS_INDEX_MASK = 0x1f;  // with TYPE_MOD_CLASS set
constexpr int TYPE_MASK = 0xff;              // type without modifiers

constexpr int DECL_HIDDEN = 0x0100;
constexpr int DECL_STATIC = 0x0200;
constexpr int DECL_NOMASK = 0x0400;
constexpr int DECL_PRIVATE = 0x0800;
constexpr int DECL_PROTECTED = 0x1000;
constexpr int DECL_PUBLIC = 0x2000;
constexpr int DECL_VARARGS = 0x4000;
constexpr int DECL_MODIFIER_MASK = 0x7f00;  // masked off before comparisons

// Printed names of the base types.
extern const char *const compiler_type_names[NUM_BASE_TYPES];

// Names a class type's class; set by the compiler while a program is being
// built.  Without it a class type prints as "class ?".
extern const char *(*type_class_name)(int class_index);

// Modifiers, then the type name, a blank, and "* " for arrays.
std::string get_type_name(int type);
// "( " a "vs " b ")".
std::string get_two_types(int type1, int type2);

// t1 is the type of the value, t2 the type required.
bool compatible_types(int t1, int t2);
// As compatible_types, but either base type may accept the other
// (comparisons and ?:).
bool compatible_types2(int t1, int t2);
// Stricter: the value must really be of the required type.
bool is_type(int t1, int t2);

inline bool type_is_array(int t) { return (t & TYPE_MOD_ARRAY) != 0; }
inline bool type_is_class(int t) { return (t & TYPE_MOD_CLASS) != 0; }

#endif
