// The instruction set: every instruction number, the operand encodings with
// helpers to write and read them, the efun-call encodings, the switch table
// layout, the function-pointer constructor's operand forms, and the run-time
// instruction table `instrs`.  The code generator, saved binaries, the
// evaluator and the program dump all go through these definitions; the
// numbers are part of the saved program format and must never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Instruction numbers
// ---------------------------------------------------------------------------

enum : int {
  F_POP = 1,
  F_PUSH = 2,         // multi-push: byte n, then n item bytes
  F_EFUN_0_ARGS = 3,  // byte e: efun EFUN_CALL_BASE + e
  F_EFUN_1_ARG = 4,
  F_EFUN_2_ARGS = 5,
  F_EFUN_3_ARGS = 6,
  F_EFUN_N_ARGS = 7,    // byte n, byte e
  F_NUMBER = 8,         // int32
  F_REAL = 9,           // float32
  F_BYTE = 10,          // byte
  F_NBYTE = 11,         // byte, pushed negated ("-byte")
  F_STRING = 12,        // word string number
  F_SHORT_STRING = 13,  // byte string number
  F_CONST0 = 14,
  F_CONST1 = 15,
  F_AGGREGATE = 16,              // word n
  F_AGGREGATE_ASSOC = 17,        // word n
  F_BRANCH_WHEN_ZERO = 18,       // fwd
  F_BRANCH_WHEN_NON_ZERO = 19,   // fwd
  F_BRANCH = 20,                 // fwd
  F_BBRANCH_WHEN_ZERO = 21,      // back
  F_BBRANCH_WHEN_NON_ZERO = 22,  // back
  F_BBRANCH = 23,                // back
  F_BRANCH_NE = 24,              // fwd
  F_BRANCH_GE = 25,              // fwd
  F_BRANCH_LE = 26,              // fwd
  F_BRANCH_EQ = 27,              // fwd
  F_BBRANCH_LT = 28,             // back
  F_FOREACH = 29,                // byte flags, byte first, [byte second]
  F_NEXT_FOREACH = 30,           // back
  F_EXIT_FOREACH = 31,
  F_LOOP_COND_LOCAL = 32,   // byte a, byte b, back
  F_LOOP_COND_NUMBER = 33,  // byte a, int32 k, back
  F_LOOP_INCR = 34,         // byte a
  F_WHILE_DEC = 35,         // byte a, back
  F_LOR = 36,               // "||": fwd
  F_LAND = 37,              // "&&": fwd
  F_CATCH = 38,             // fwd (past the body)
  F_END_CATCH = 39,
  F_TIME_EXPRESSION = 40,
  F_END_TIME_EXPRESSION = 41,
  F_SWITCH = 42,          // byte kind, addr start, addr end, addr default
  F_CALL = 43,            // word f, byte n
  F_CALL_INHERITED = 44,  // byte i, word f, byte n
  F_RETURN = 45,
  F_RETURN_ZERO = 46,
  F_EQ = 47,              // "=="
  F_NE = 48,              // "!="
  F_LE = 49,              // "<="
  F_LT = 50,              // "<"
  F_GE = 51,              // ">="
  F_GT = 52,              // ">"
  F_INC = 53,             // "inc(x)"
  F_DEC = 54,             // "dec(x)"
  F_PRE_INC = 55,         // "++x"
  F_POST_INC = 56,        // "x++"
  F_PRE_DEC = 57,         // "--x"
  F_POST_DEC = 58,        // "x--"
  F_TRANSFER_LOCAL = 59,  // byte a
  F_LOCAL = 60,           // byte a
  F_LOCAL_LVALUE = 61,    // byte a
  F_GLOBAL = 62,          // byte g
  F_GLOBAL_LVALUE = 63,   // byte g
  F_MEMBER = 64,          // byte m
  F_MEMBER_LVALUE = 65,   // byte m
  F_INDEX = 66,
  F_INDEX_LVALUE = 67,
  F_RINDEX = 68,
  F_RINDEX_LVALUE = 69,
  F_NN_RANGE = 70,
  F_NN_RANGE_LVALUE = 71,
  F_RN_RANGE = 72,
  F_RN_RANGE_LVALUE = 73,
  F_RR_RANGE = 74,
  F_RR_RANGE_LVALUE = 75,
  F_NR_RANGE = 76,
  F_NR_RANGE_LVALUE = 77,
  F_NE_RANGE = 78,
  F_RE_RANGE = 79,
  F_ADD_EQ = 80,   // "+="
  F_SUB_EQ = 81,   // "-="
  F_AND_EQ = 82,   // "&="
  F_OR_EQ = 83,    // "|="
  F_XOR_EQ = 84,   // "^="
  F_LSH_EQ = 85,   // "<<="
  F_RSH_EQ = 86,   // ">>="
  F_MULT_EQ = 87,  // "*="
  F_DIV_EQ = 88,   // "/="
  F_MOD_EQ = 89,   // "%="
  F_ASSIGN = 90,
  F_VOID_ADD_EQ = 91,        // "(void)+="
  F_VOID_ASSIGN = 92,        // "(void)assign"
  F_VOID_ASSIGN_LOCAL = 93,  // "(void)assign_local": byte a
  F_ADD = 94,                // "+"
  F_SUBTRACT = 95,
  F_MULTIPLY = 96,               // "*"
  F_DIVIDE = 97,                 // "/"
  F_MOD = 98,                    // "%"
  F_AND = 99,                    // "&"
  F_OR = 100,                    // "|"
  F_XOR = 101,                   // "^"
  F_LSH = 102,                   // "<<"
  F_RSH = 103,                   // ">>"
  F_NOT = 104,                   // "!"
  F_NEGATE = 105,                // "-"
  F_COMPL = 106,                 // "~"
  F_FUNCTION_CONSTRUCTOR = 107,  // "(::)": byte kind, then by kind
  F_SIMUL_EFUN = 108,            // word s, byte n
  F_SSCANF = 109,                // byte n
  F_PARSE_COMMAND = 110,         // byte n
  F_NEW_CLASS = 111,             // byte k
  F_NEW_EMPTY_CLASS = 112,       // byte k
  F_EXPAND_VARARGS = 113,        // byte d
};

// The efuns' instruction numbers, F_TO_INT (114) to F_POW (332).
enum : int {
#define EFUN(name, NAME, instr, ...) F_##NAME = instr,
#define ALIAS(...)
#include "bytecode/efun_defs.def"
#undef EFUN
#undef ALIAS
};

constexpr int LAST_BASE_INSTRUCTION = 113;
constexpr int FIRST_EFUN = 114;         // efun_table[instr - FIRST_EFUN]
constexpr int LAST_ONE_ARG_EFUN = 217;  // 114..217: one-byte efun opcodes
constexpr int EFUN_CALL_BASE = 218;     // prefixes 3..7 carry instr - 218
constexpr int LAST_EFUN = 332;
constexpr int NUM_EFUN_INSTRUCTIONS = LAST_EFUN - FIRST_EFUN + 1;  // 219
constexpr int MAX_INSTRS = 512;                                    // size of `instrs`
// Marks an alias in `predefs` (cleared by init_num_args).
constexpr int EFUN_ALIAS_BIT = 0x400;
// On the instruction of a compiled efun-call node: the efun returns nothing,
// so the code generator pushes 0 after the call.
constexpr int EFUN_VOID_CALL_BIT = 0x400;
// What the compiler supplies for a missing last argument (`Default`).
constexpr short DEF_NONE = 255;         // nothing
constexpr short DEF_THIS_OBJECT = 254;  // this_object(); any other value: that integer

// ---------------------------------------------------------------------------
// Operands: unaligned, least significant byte first
// ---------------------------------------------------------------------------

constexpr std::size_t BYTE_SIZE = 1;
constexpr std::size_t WORD_SIZE = 2;
constexpr std::size_t INT32_SIZE = 4;
constexpr std::size_t FLOAT32_SIZE = 4;
constexpr std::size_t OFFSET_SIZE = WORD_SIZE;   // forward/backward offsets
constexpr std::size_t ADDRESS_SIZE = WORD_SIZE;  // code addresses
constexpr unsigned MAX_WORD = 0xffff;

inline void put_byte(unsigned char *p, unsigned v) { p[0] = static_cast<unsigned char>(v); }
inline unsigned get_byte(const unsigned char *p) { return p[0]; }

inline void put_word(unsigned char *p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline unsigned get_word(const unsigned char *p) {
  return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

inline void put_int32(unsigned char *p, std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
  p[2] = static_cast<unsigned char>(u >> 16);
  p[3] = static_cast<unsigned char>(u >> 24);
}
inline std::int32_t get_int32(const unsigned char *p) {
  std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                    (static_cast<std::uint32_t>(p[2]) << 16) |
                    (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(u);
}

// Floats travel as their IEEE single-precision bit pattern.
inline void put_float32(unsigned char *p, float f) {
  std::uint32_t u;
  static_assert(sizeof u == sizeof f);
  std::memcpy(&u, &f, sizeof u);
  put_int32(p, static_cast<std::int32_t>(u));
}
inline float get_float32(const unsigned char *p) {
  std::uint32_t u = static_cast<std::uint32_t>(get_int32(p));
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Branch offsets are measured from the offset's own first byte.  The put_
// forms return false when the distance does not fit a word (or points the
// wrong way); the code generator must then refuse the program.
inline bool put_forward_offset(unsigned char *at, const unsigned char *target) {
  if (target < at || static_cast<std::size_t>(target - at) > MAX_WORD) return false;
  put_word(at, static_cast<unsigned>(target - at));
  return true;
}
inline const unsigned char *forward_target(const unsigned char *at) { return at + get_word(at); }
inline bool put_backward_offset(unsigned char *at, const unsigned char *target) {
  if (target > at || static_cast<std::size_t>(at - target) > MAX_WORD) return false;
  put_word(at, static_cast<unsigned>(at - target));
  return true;
}
inline const unsigned char *backward_target(const unsigned char *at) { return at - get_word(at); }

// The same on positions within a code block, for the code generator.
inline bool forward_offset_fits(std::size_t at, std::size_t target) {
  return target >= at && target - at <= MAX_WORD;
}
inline bool backward_offset_fits(std::size_t at, std::size_t target) {
  return target <= at && at - target <= MAX_WORD;
}

// A code address is a word offset from the start of the program's code block.
inline void put_address(unsigned char *p, unsigned addr) { put_word(p, addr); }
inline unsigned get_address(const unsigned char *p) { return get_word(p); }

// ---------------------------------------------------------------------------
// Multi-push items (instruction 2): two bits of kind, six bits of operand
// ---------------------------------------------------------------------------

constexpr unsigned PUSH_STRING = 0x00;  // string of the program's string table
constexpr unsigned PUSH_NUMBER = 0x40;  // the integer operand
constexpr unsigned PUSH_GLOBAL = 0x80;  // copy of a global
constexpr unsigned PUSH_LOCAL = 0xc0;   // copy of a local
constexpr unsigned PUSH_WHAT = 0xc0;
constexpr unsigned PUSH_MASK = 0x3f;
constexpr unsigned PUSH_MAX_OPERAND = 63;
constexpr unsigned PUSH_MAX_ITEMS = 255;

constexpr unsigned char make_push_item(unsigned kind, unsigned operand) {
  return static_cast<unsigned char>((kind & PUSH_WHAT) | (operand & PUSH_MASK));
}
constexpr unsigned push_item_kind(unsigned item) { return item & PUSH_WHAT; }
constexpr unsigned push_item_operand(unsigned item) { return item & PUSH_MASK; }

// ---------------------------------------------------------------------------
// Efun calls
// ---------------------------------------------------------------------------

constexpr bool is_efun_instruction(int instr) { return instr >= FIRST_EFUN && instr <= LAST_EFUN; }
constexpr bool is_one_arg_efun(int instr) {
  return instr >= FIRST_EFUN && instr <= LAST_ONE_ARG_EFUN;
}

// Longest encoding of one efun call (efun_n_args, count, efun byte).
constexpr std::size_t MAX_EFUN_CALL_SIZE = 3;

// Writes the call of efun `instr` passing `nargs` arguments (as encoded,
// without num_varargs) into out and returns the byte count.  max_args is the
// efun's maximum (-1 for any number).  One-argument efuns are a single opcode
// byte; the rest use a prefix 3..6 when the efun has a fixed maximum and at
// most 3 arguments are passed, otherwise efun_n_args with the explicit count.
inline std::size_t encode_efun_call(unsigned char *out, int instr, int nargs, int max_args) {
  if (is_one_arg_efun(instr)) {
    out[0] = static_cast<unsigned char>(instr);
    return 1;
  }
  unsigned e = static_cast<unsigned>(instr - EFUN_CALL_BASE);
  if (max_args != -1 && nargs <= 3) {
    out[0] = static_cast<unsigned char>(F_EFUN_0_ARGS + nargs);
    out[1] = static_cast<unsigned char>(e);
    return 2;
  }
  out[0] = static_cast<unsigned char>(F_EFUN_N_ARGS);
  out[1] = static_cast<unsigned char>(nargs);
  out[2] = static_cast<unsigned char>(e);
  return 3;
}

// The efun an efun-call prefix names, from its efun byte.
constexpr int efun_from_byte(unsigned e) { return EFUN_CALL_BASE + static_cast<int>(e); }

// ---------------------------------------------------------------------------
// Switch tables
// ---------------------------------------------------------------------------
//
// switch operands: kind byte, code address of the table start, of the table
// end, and of the default case.  The table follows the switch body.
// Sorted table: entries of an int32 key and a word code address, in
// increasing key order; a range low..high is (low, SWITCH_RANGE_MARK) then
// (high, address).  Direct table: a word address per value from the smallest
// label up, then the smallest label as an int32; address 0 means no case.

constexpr unsigned SWITCH_INT_HIGH = 0xf0;    // high nibble 15: integer switch
constexpr unsigned SWITCH_DIRECT = 0xfe;      // integer switch, direct table
constexpr unsigned SWITCH_STRING_LOW = 0x0f;  // low nibble of a string switch
constexpr int SWITCH_MAX_DEPTH = 13;
constexpr int SWITCH_MAX_SORTED_ENTRIES = (1 << (SWITCH_MAX_DEPTH + 1)) - 1;  // 16383
constexpr std::size_t SWITCH_ENTRY_SIZE = INT32_SIZE + ADDRESS_SIZE;          // 6
constexpr std::size_t SWITCH_DIRECT_ENTRY_SIZE = ADDRESS_SIZE;
constexpr unsigned SWITCH_RANGE_MARK = 1;  // address of a range's low entry
constexpr unsigned SWITCH_NO_CASE = 0;     // empty slot of a direct table

// The largest d with 2^d <= entries (0 for one entry); -1 when the sorted
// table is empty or too large to be searched.
constexpr int switch_search_depth(int entries) {
  if (entries < 1 || entries > SWITCH_MAX_SORTED_ENTRIES) return -1;
  int d = 0;
  while ((2 << d) <= entries) ++d;
  return d;
}
constexpr unsigned switch_kind_int(int depth) {
  return SWITCH_INT_HIGH | static_cast<unsigned>(depth);
}
constexpr unsigned switch_kind_string(int depth) {
  return (static_cast<unsigned>(depth) << 4) | SWITCH_STRING_LOW;
}
constexpr bool switch_is_int(unsigned kind) { return (kind & 0xf0) == SWITCH_INT_HIGH; }
constexpr bool switch_is_direct(unsigned kind) { return kind == SWITCH_DIRECT; }
// Search depth of a sorted integer or string table.
constexpr int switch_kind_depth(unsigned kind) {
  return static_cast<int>(switch_is_int(kind) ? (kind & 0x0f) : (kind >> 4));
}

// ---------------------------------------------------------------------------
// Function-pointer constructor (instruction 107) kinds
// ---------------------------------------------------------------------------
//
// FP_LOCAL      word function number (relative to function_index_offset)
// FP_EFUN       word efun instruction number
// FP_SIMUL      word simul_efun number
// FP_FUNCTIONAL byte argument count, word body length, body
// FP_ANONYMOUS  byte argument count, byte local count, word body length, body
// Kinds 2..5 take an argument array (or 0) from the stack as bound arguments.

constexpr unsigned FP_LOCAL = 2;
constexpr unsigned FP_EFUN = 3;
constexpr unsigned FP_SIMUL = 4;
constexpr unsigned FP_FUNCTIONAL = 5;
constexpr unsigned FP_ANONYMOUS = 8;
constexpr unsigned FP_NOT_BINDABLE = 0x40;  // uses the object's globals or functions
constexpr unsigned FP_MASK = 0x0f;
// functionp()'s extra bits over the stored kind.
constexpr unsigned FP_HAS_ARGUMENTS = 0x10;
constexpr unsigned FP_OWNER_DESTED = 0x20;

// ---------------------------------------------------------------------------
// foreach flags
// ---------------------------------------------------------------------------

constexpr unsigned FOREACH_LEFT_GLOBAL = 0x01;   // first variable is a global
constexpr unsigned FOREACH_RIGHT_GLOBAL = 0x02;  // second variable is a global
constexpr unsigned FOREACH_MAPPING = 0x04;       // key and value variables follow

// ---------------------------------------------------------------------------
// Decoding whole operand groups
// ---------------------------------------------------------------------------

// The four operands of switch, starting right after the opcode.
struct switch_operands {
  unsigned kind;
  unsigned table_start;  // code addresses
  unsigned table_end;
  unsigned default_addr;
};
constexpr std::size_t SWITCH_OPERANDS_SIZE = BYTE_SIZE + 3 * ADDRESS_SIZE;  // 7

inline void put_switch_operands(unsigned char *p, const switch_operands &s) {
  put_byte(p, s.kind);
  put_address(p + 1, s.table_start);
  put_address(p + 3, s.table_end);
  put_address(p + 5, s.default_addr);
}
inline switch_operands get_switch_operands(const unsigned char *p) {
  return {get_byte(p), get_address(p + 1), get_address(p + 3), get_address(p + 5)};
}

// The function-pointer constructor's operands, starting at the kind byte.
struct funp_operands {
  unsigned kind;         // as encoded, with FP_NOT_BINDABLE if set
  unsigned index;        // function, efun or simul_efun number (kinds 2..4)
  unsigned num_args;     // functional and anonymous function
  unsigned num_locals;   // anonymous function
  unsigned body_length;  // functional and anonymous function
  std::size_t size;      // bytes from the kind byte to the body (or the end); 0: unknown kind
};

inline funp_operands get_funp_operands(const unsigned char *p) {
  funp_operands f{get_byte(p), 0, 0, 0, 0, 0};
  switch (f.kind & ~FP_NOT_BINDABLE) {
    case FP_LOCAL:
    case FP_EFUN:
    case FP_SIMUL:
      if (f.kind & FP_NOT_BINDABLE) break;
      f.index = get_word(p + 1);
      f.size = 1 + WORD_SIZE;
      break;
    case FP_FUNCTIONAL:
      f.num_args = get_byte(p + 1);
      f.body_length = get_word(p + 2);
      f.size = 2 + WORD_SIZE;
      break;
    case FP_ANONYMOUS:
      f.num_args = get_byte(p + 1);
      f.num_locals = get_byte(p + 2);
      f.body_length = get_word(p + 3);
      f.size = 3 + WORD_SIZE;
      break;
    default:
      break;
  }
  return f;
}

// Writes the operands (not the body) and returns their size; 0 for a kind
// that does not exist.
inline std::size_t put_funp_operands(unsigned char *p, const funp_operands &f) {
  put_byte(p, f.kind);
  switch (f.kind & ~FP_NOT_BINDABLE) {
    case FP_LOCAL:
    case FP_EFUN:
    case FP_SIMUL:
      if (f.kind & FP_NOT_BINDABLE) return 0;
      put_word(p + 1, f.index);
      return 1 + WORD_SIZE;
    case FP_FUNCTIONAL:
      put_byte(p + 1, f.num_args);
      put_word(p + 2, f.body_length);
      return 2 + WORD_SIZE;
    case FP_ANONYMOUS:
      put_byte(p + 1, f.num_args);
      put_byte(p + 2, f.num_locals);
      put_word(p + 3, f.body_length);
      return 3 + WORD_SIZE;
    default:
      return 0;
  }
}

// Operand bytes of the foreach at p (right after the opcode): the flags and
// one or two variable numbers.
inline std::size_t foreach_operand_size(const unsigned char *p) {
  return (get_byte(p) & FOREACH_MAPPING) ? 3 : 2;
}

// Length in bytes of the whole instruction at pc, opcode included.  An
// inline function body after the constructor's operands is not counted (it
// is code of its own, body_length bytes long); neither is a switch's case
// table, which lies after the switch body.  0 for opcode 0 or an unknown
// constructor kind.
inline std::size_t instruction_length(const unsigned char *pc) {
  int op = pc[0];
  if (op > LAST_BASE_INSTRUCTION) return 1;
  const unsigned char *p = pc + 1;
  switch (op) {
    case 0:
      return 0;
    case F_PUSH:
      return 2 + get_byte(p);
    case F_FOREACH:
      return 1 + foreach_operand_size(p);
    case F_FUNCTION_CONSTRUCTOR: {
      std::size_t n = get_funp_operands(p).size;
      return n ? 1 + n : 0;
    }
    case F_SWITCH:
      return 1 + SWITCH_OPERANDS_SIZE;
    case F_NUMBER:
    case F_REAL:
      return 5;
    case F_LOOP_COND_NUMBER:
      return 1 + 1 + INT32_SIZE + OFFSET_SIZE;
    case F_LOOP_COND_LOCAL:
      return 1 + 2 + OFFSET_SIZE;
    case F_WHILE_DEC:
      return 1 + 1 + OFFSET_SIZE;
    case F_CALL:
    case F_SIMUL_EFUN:
      return 1 + WORD_SIZE + 1;
    case F_CALL_INHERITED:
      return 1 + 1 + WORD_SIZE + 1;
    case F_EFUN_N_ARGS:
      return 3;
    case F_STRING:
    case F_AGGREGATE:
    case F_AGGREGATE_ASSOC:
    case F_BRANCH_WHEN_ZERO:
    case F_BRANCH_WHEN_NON_ZERO:
    case F_BRANCH:
    case F_BBRANCH_WHEN_ZERO:
    case F_BBRANCH_WHEN_NON_ZERO:
    case F_BBRANCH:
    case F_BRANCH_NE:
    case F_BRANCH_GE:
    case F_BRANCH_LE:
    case F_BRANCH_EQ:
    case F_BBRANCH_LT:
    case F_NEXT_FOREACH:
    case F_LOR:
    case F_LAND:
    case F_CATCH:
      return 1 + WORD_SIZE;
    case F_EFUN_0_ARGS:
    case F_EFUN_1_ARG:
    case F_EFUN_2_ARGS:
    case F_EFUN_3_ARGS:
    case F_BYTE:
    case F_NBYTE:
    case F_SHORT_STRING:
    case F_LOOP_INCR:
    case F_TRANSFER_LOCAL:
    case F_LOCAL:
    case F_LOCAL_LVALUE:
    case F_GLOBAL:
    case F_GLOBAL_LVALUE:
    case F_MEMBER:
    case F_MEMBER_LVALUE:
    case F_VOID_ASSIGN_LOCAL:
    case F_SSCANF:
    case F_PARSE_COMMAND:
    case F_NEW_CLASS:
    case F_NEW_EMPTY_CLASS:
    case F_EXPAND_VARARGS:
      return 2;
    default:
      return 1;
  }
}

// ---------------------------------------------------------------------------
// The run-time instruction table
// ---------------------------------------------------------------------------

struct instr_t {
  short max_arg;  // -1: any number
  short min_arg;
  short type[4];        // accepted svalue type masks of the first four arguments
  short Default;        // DEF_NONE, DEF_THIS_OBJECT or the integer supplied
  short ret_type;       // compile-time result type; -1 for base instructions
  const char *name;     // null when the instruction has none
  const char *routine;  // text the translation to C emits
  int arg_index;        // start of the argument type groups in efun_arg_types
};

extern instr_t instrs[MAX_INSTRS];

// Fills `instrs` from `predefs` and names the base instructions; must run
// before the first compilation.  Running it again gives the same table.
void init_num_args();
// Registers one base instruction's name, translator text and result type.
void int_add_instr_name(const char *name, const char *routine, int n, short type);
// The instruction's name, or "<OTHER %d>".  The text for an unnamed number
// lives in a static buffer overwritten by the next such call.
const char *get_f_name(int n);
// The instruction's name, or its number in decimal (same buffer rule).
const char *query_instr_name(int n);
