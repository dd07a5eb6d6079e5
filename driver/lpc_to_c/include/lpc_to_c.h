// What a translated program's C file needs: the names its text uses, each
// mapped onto the run-time support (lpc_to_c/runtime.h).  The three headers
// a translated file includes are this one.  The driver's build compiles each
// translated file as C++ inside a namespace of its own nested in lpcc, so
// that the names below take the place of the driver's own.
#pragma once

#include <csetjmp>

#include "bytecode/instrs.h"
#include "efuns/efun_table.h"
#include "interpreter/interpret.h"
#include "lpc_to_c/interface.h"
#include "lpc_to_c/runtime.h"

#define PROT(args) args
#define POINTER_INT lpcc::c_function
#define SETJMP(buf) setjmp(buf)

#define C_LOCAL(i) lpcc::c_local(i)
#define C_GLOBAL(i) lpcc::c_global(i)
#define C_STRING(i) lpcc::c_string(i)
#define C_LVALUE(target) lpcc::c_lvalue(target)
#define C_AGGREGATE(n) lpcc::c_aggregate(n)
#define C_AGGREGATE_ASSOC(n) lpcc::c_aggregate_assoc(n)
#define C_LOOP_COND_LV(a, b) lpcc::c_loop_cond_local(a, b)
#define C_LOOP_COND_NUM(a, k) lpcc::c_loop_cond_number(a, k)
#define C_LOOP_INCR(a) lpcc::c_loop_incr(a)
#define C_WHILE_DEC(a) lpcc::c_while_dec(a)
#define C_BRANCH_WHEN_ZERO(jump)    \
  if (lpcc::c_branch_when_zero()) { \
    jump;                           \
  }
#define C_BRANCH_WHEN_NON_ZERO(jump)    \
  if (lpcc::c_branch_when_non_zero()) { \
    jump;                               \
  }
#define C_BBRANCH_LT(jump)    \
  if (lpcc::c_bbranch_lt()) { \
    jump;                     \
  }
#define C_LAND(jump)    \
  if (lpcc::c_land()) { \
    jump;               \
  }
#define C_LOR(jump)    \
  if (lpcc::c_lor()) { \
    jump;              \
  }
// The operator is '!' in a chain of && and blank in a chain of ||.
#define BRANCH_LINK(op, jump)      \
  if (lpcc::c_branch_link(op 1)) { \
    jump;                          \
  }
// The table size is written in three digits, which C would read as octal.
#define c_string_switch_lookup(v, table, size) lpcc::c_string_switch(v, table, lpcc::decimal(#size))
#define c_range_switch_lookup(v, table, size) lpcc::c_range_switch(v, table, lpcc::decimal(#size))
// A macro: the argument's type would find the driver's own by its namespace.
#define free_string_svalue(v) lpcc::c_free_switch_value(v)
#define CHECK_TYPES(arg, types, position, instr) lpcc::c_check_types(arg, types, position, instr)

namespace lpcc {

constexpr int decimal(const char *s) {
  int n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) n = n * 10 + (*s - '0');
  return n;
}

// The value stack's top as the translated text uses it.  An integer or
// range switch reads its value with "(sp--)->u.number": that read is the
// switch instruction, charged and checked for an int there.
struct stack_top {
  struct popped {
    svalue *v;
    operator svalue *() const { return v; }
    svalue *operator->() const { return c_switch_value(v); }
  };
  operator svalue *() const { return ::sp; }
  svalue *operator-(int n) const { return ::sp - n; }
  popped operator--(int) { return popped{::sp--}; }
};
inline stack_top sp;

inline void push_number(int32_t n) { c_push_number(n); }
inline void push_real(double f) { c_push_real(f); }
inline void pop_stack() { c_pop_stack(); }
inline void push_indexed_lvalue(int reverse) { c_indexed_lvalue(reverse); }
inline void push_lvalue_range(int flags) { c_lvalue_range(flags); }
inline void f_range(int flags) { c_range(flags); }
inline void f_extract_range(int from_end) { c_extract_range(from_end); }
inline void f_and() { c_and(); }
inline void f_or() { c_or(); }
inline void f_xor() { c_xor(); }
inline void f_lsh() { c_lsh(); }
inline void f_rsh() { c_rsh(); }
inline void f_and_eq() { c_compound(F_AND_EQ); }
inline void f_sub_eq() { c_compound(F_SUB_EQ); }
inline void f_or_eq() { c_compound(F_OR_EQ); }
inline void f_xor_eq() { c_compound(F_XOR_EQ); }
inline void f_lsh_eq() { c_compound(F_LSH_EQ); }
inline void f_rsh_eq() { c_compound(F_RSH_EQ); }
inline void f_mult_eq() { c_compound(F_MULT_EQ); }
inline void f_div_eq() { c_compound(F_DIV_EQ); }
inline void f_mod_eq() { c_compound(F_MOD_EQ); }
inline void c_inc() { c_increment(F_INC); }
inline void c_dec() { c_increment(F_DEC); }
inline void c_pre_inc() { c_increment(F_PRE_INC); }
inline void c_pre_dec() { c_increment(F_PRE_DEC); }
inline void c_post_inc() { c_increment(F_POST_INC); }
inline void c_post_dec() { c_increment(F_POST_DEC); }
inline void call_simul_efun(int index, int n) { c_call_simul_efun(index, n); }
inline void get_usec_clock(int *sec, int *usec) { c_usec_clock(sec, usec); }

// Every efun by its name.
#define EFUN(name, NAME, instr, ...) \
  inline void f_##name() { c_efun(instr); }
#define ALIAS(...)
#include "bytecode/efun_defs.def"
#undef EFUN
#undef ALIAS

}  // namespace lpcc
