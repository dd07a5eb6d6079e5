// What a translated program's C file needs: the names its text uses, each
// mapped onto the run-time support (lpc_to_c/runtime.h).  The three headers
// a translated file includes are this one.  The driver's build compiles each
// translated file as C++ inside a namespace of its own nested in lpcc, so
// that the names below take the place of the driver's own.
#pragma once

#include <csetjmp>

#include "bytecode/instrs.h"
#include "efuns/efun_table.h"
#include "interpreter/compiled.h"
#include "interpreter/interpret.h"
#include "lpc_to_c/interface.h"
#include "lpc_to_c/runtime.h"
#include "values/array.h"

#define PROT(args) args
#define POINTER_INT lpcc::c_function
#define SETJMP(buf) setjmp(buf)

#define C_LOCAL(i) lpcc::fast_local(i)
#define C_GLOBAL(i) lpcc::fast_global(i)
#define C_STRING(i) lpcc::c_string(i)
#define C_LVALUE(target) lpcc::fast_lvalue(target)
#define C_AGGREGATE(n) lpcc::c_aggregate(n)
#define C_AGGREGATE_ASSOC(n) lpcc::c_aggregate_assoc(n)
#define C_LOOP_COND_LV(a, b) (lpcc::fast_loop_cond_local(a, b), lpcc::paid_if(lpcc::lpc_int))
#define C_LOOP_COND_NUM(a, k) (lpcc::fast_loop_cond_number(a, k), lpcc::paid_if(lpcc::lpc_int))
#define C_LOOP_INCR(a) lpcc::fast_loop_incr(a)
#define C_WHILE_DEC(a) (lpcc::c_while_dec(a), lpcc::paid_if(lpcc::lpc_int))
#define C_BRANCH_WHEN_ZERO(jump)                                                \
  if (lpcc::paid_if(lpcc::fast_branch(true, lpcc::ends_in_semicolon(#jump)))) { \
    jump;                                                                       \
  }
#define C_BRANCH_WHEN_NON_ZERO(jump)                                             \
  if (lpcc::paid_if(lpcc::fast_branch(false, lpcc::ends_in_semicolon(#jump)))) { \
    jump;                                                                        \
  }
#define C_BBRANCH_LT(jump)                      \
  if (lpcc::paid_if(lpcc::fast_bbranch_lt())) { \
    jump;                                       \
  }
#define C_LAND(jump)                   \
  if (lpcc::paid_if(lpcc::c_land())) { \
    jump;                              \
  }
#define C_LOR(jump)                   \
  if (lpcc::paid_if(lpcc::c_lor())) { \
    jump;                             \
  }
// The operator is '!' in a chain of && and blank in a chain of ||.
#define BRANCH_LINK(op, jump)                     \
  if (lpcc::paid_if(lpcc::c_branch_link(op 1))) { \
    jump;                                         \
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

// The common cases inline, when they can raise no error: the budget does
// not run out at them, the stack has room and the operands are ints.  The
// rest go to the run-time support, which charges for them itself.

// One instruction's charge, when the budget does not run out at it.
inline bool take_charge() {
  if (eval_cost <= 1) return false;
  --eval_cost;
  compiled_push_run = 0;
  compiled_compare = 0;
  return true;
}

// A push's charge (see charge_push in runtime.cc).
inline bool take_push_charge(int operand) {
  bool small = operand >= 0 && operand <= static_cast<int>(PUSH_MAX_OPERAND);
  if (small && compiled_push_run > 0 && compiled_push_run < static_cast<int>(PUSH_MAX_ITEMS)) {
    ++compiled_push_run;
    return true;
  }
  if (eval_cost <= 1) return false;
  --eval_cost;
  compiled_push_run = small ? 1 : 0;
  compiled_compare = 0;
  return true;
}

inline bool stack_room() { return ::sp + 1 < end_of_stack; }

// A copy of a variable; a destructed object in it reads as 0.
inline void push_variable(svalue *v) {
  if (v->type != SV_INT) check_destructed_svalue(v);
  assign_svalue_no_free(++::sp, v);
}

inline void fast_local(int i) {
  if (stack_room() && take_push_charge(i))
    push_variable(fp + i);
  else
    c_local(i);
}

inline void fast_global(int i) {
  if (stack_room() && take_push_charge(i))
    push_variable(&current_object->variables[variable_index_offset + i]);
  else
    c_global(i);
}

// The jumps.  A jump that a branch or a loop test takes is part of that
// instruction, which paid for it; any other "goto" of the text is a branch
// instruction of its own in the byte code, and is charged here (which also
// lets the budget end a loop with nothing else in it).
inline bool c_jump_paid_flag = false;
inline bool paid_if(bool jumps) {
  c_jump_paid_flag = jumps;
  return jumps;
}
inline bool pay_jump() {
  // A stop request is seen at every jump, as the evaluator sees it at its
  // backward ones (the request has set the budget to 1 itself).
  if (__builtin_expect(eval_stop_requested != 0, 0)) {
    eval_stop_requested = 0;
    eval_cost = 1;
  }
  if (c_jump_paid_flag)
    c_jump_paid_flag = false;
  else if (eval_cost > 1)
    --eval_cost, compiled_push_run = 0, compiled_compare = 0;
  else
    c_charge_jump();
  return true;
}

inline void push_number(int32_t n) {
  if (stack_room() && take_push_charge(n)) {
    ++::sp;
    set_int(::sp, n);
  } else {
    c_push_number(n);
  }
}

inline void push_real(double f) { c_push_real(f); }

// A translated program's record with the checksum of its 'B' binary and
// the list of its helper functions' bodies, as the build found them.
inline interface_t completed(interface_t info, uint32_t binary_check,
                             void (*const *functionals)()) {
  info.binary_check = binary_check;
  info.functionals = functionals;
  return info;
}

inline void pop_stack() {
  if (::sp->type == SV_INT && take_charge())
    --::sp;
  else
    c_pop_stack();
}

inline bool two_ints() { return ::sp->type == SV_INT && ::sp[-1].type == SV_INT; }

// An int result of the two ints on top.
inline void int_result(int32_t n) {
  --::sp;
  set_int(::sp, n);
}

inline int32_t wrapped(uint32_t n) { return static_cast<int32_t>(n); }

#define LPCC_FAST_BINARY(NAME, SLOW, EXPR, COMPARE)           \
  inline void NAME() {                                        \
    if (two_ints() && take_charge()) {                        \
      compiled_compare = (COMPARE);                           \
      uint32_t ua = static_cast<uint32_t>(::sp[-1].u.number); \
      uint32_t ub = static_cast<uint32_t>(::sp->u.number);    \
      int32_t a = ::sp[-1].u.number, b = ::sp->u.number;      \
      (void)ua;                                               \
      (void)ub;                                               \
      (void)a;                                                \
      (void)b;                                                \
      int_result(EXPR);                                       \
    } else {                                                  \
      SLOW();                                                 \
    }                                                         \
  }
LPCC_FAST_BINARY(fast_add, c_add, wrapped(ua + ub), 0)
LPCC_FAST_BINARY(fast_subtract, c_subtract, wrapped(ua - ub), 0)
LPCC_FAST_BINARY(fast_multiply, c_multiply, wrapped(ua *ub), 0)
LPCC_FAST_BINARY(fast_eq, c_eq, a == b, F_EQ)
LPCC_FAST_BINARY(fast_ne, c_ne, a != b, F_NE)
LPCC_FAST_BINARY(fast_lt, c_lt, a < b, F_LT)
LPCC_FAST_BINARY(fast_le, c_le, a <= b, F_LE)
LPCC_FAST_BINARY(fast_gt, c_gt, a > b, F_GT)
LPCC_FAST_BINARY(fast_ge, c_ge, a >= b, F_GE)
LPCC_FAST_BINARY(fast_and, c_and, a &b, 0)
LPCC_FAST_BINARY(fast_or, c_or, a | b, 0)
LPCC_FAST_BINARY(fast_xor, c_xor, a ^ b, 0)
LPCC_FAST_BINARY(fast_lsh, c_lsh, wrapped(ua << (b & 31)), 0)
LPCC_FAST_BINARY(fast_rsh, c_rsh, a >> (b & 31), 0)
#undef LPCC_FAST_BINARY

// Division by 0 and -1 take the run-time support's errors and wrapping.
inline bool plain_divisor() {
  return two_ints() && static_cast<uint32_t>(::sp->u.number) + 1u > 1u;
}

inline void fast_divide() {
  if (plain_divisor() && take_charge())
    int_result(::sp[-1].u.number / ::sp->u.number);
  else
    c_divide();
}

inline void fast_mod() {
  if (plain_divisor() && take_charge())
    int_result(::sp[-1].u.number % ::sp->u.number);
  else
    c_mod();
}

inline void fast_lvalue(svalue *target) {
  if (stack_room() && take_charge()) {
    ++::sp;
    ::sp->type = SV_LVALUE;
    ::sp->subtype = 0;
    ::sp->u.lvalue = target;
  } else {
    c_lvalue(target);
  }
}

inline void fast_add_eq(int void_form) {
  svalue *t = ::sp->u.lvalue;
  if (t->type == SV_INT && ::sp[-1].type == SV_INT && take_charge()) {
    int32_t sum =
        wrapped(static_cast<uint32_t>(t->u.number) + static_cast<uint32_t>(::sp[-1].u.number));
    set_int(t, sum);
    if (void_form) {
      ::sp -= 2;
    } else {
      --::sp;
      set_int(::sp, sum);
    }
  } else {
    c_add_eq(void_form);
  }
}

// ++ and -- of an int variable: the step and what stays on the stack
// (0 nothing, 1 the new value, 2 the old one).
inline void fast_step(int instr, uint32_t step, int keep) {
  svalue *t = ::sp->u.lvalue;
  if (t->type == SV_INT && take_charge()) {
    int32_t old = t->u.number;
    int32_t now = wrapped(static_cast<uint32_t>(old) + step);
    set_int(t, now);
    if (keep == 0)
      --::sp;
    else
      set_int(::sp, keep == 1 ? now : old);
  } else {
    c_increment(instr);
  }
}

inline void fast_index() {
  if (::sp->type == SV_ARRAY && ::sp[-1].type == SV_INT) {
    array *a = ::sp->u.arr;
    uint32_t i = static_cast<uint32_t>(::sp[-1].u.number);
    if (i < a->size) {
      svalue *el = &a->item[i];
      // The array is not the last holder: the element stays.
      if (el->type == SV_INT && a->ref > 1 && take_charge()) {
        --::sp;
        *::sp = *el;
        --a->ref;
        return;
      }
    }
  }
  c_index();
}

inline void fast_indexed_lvalue(int reverse) {
  if (!reverse && ::sp->type == SV_LVALUE && ::sp->u.lvalue->type == SV_ARRAY &&
      ::sp[-1].type == SV_INT) {
    array *a = ::sp->u.lvalue->u.arr;
    uint32_t i = static_cast<uint32_t>(::sp[-1].u.number);
    if (i < a->size && take_charge()) {
      --::sp;
      ::sp->type = SV_LVALUE;
      ::sp->subtype = 0;
      ::sp->u.lvalue = &a->item[i];
      return;
    }
  }
  c_indexed_lvalue(reverse);
}

// An assignment of an int to a plain variable.
inline void fast_void_assign() {
  svalue *t = ::sp->u.lvalue;
  if (::sp[-1].type == SV_INT && t->type == SV_INT && take_charge()) {
    *t = ::sp[-1];
    ::sp -= 2;
  } else {
    c_void_assign();
  }
}

// Whether a branch when zero (or when not zero) jumps.  A forward branch
// (an if's test: its jump is written with its ';') after one of the
// comparisons that the byte code fuses with it is part of that instruction.
inline bool fast_branch(bool when_zero, bool forward) {
  int c = compiled_compare;
  compiled_compare = 0;
  bool fused = forward && (c == F_EQ || c == F_NE ||
                           (when_zero ? (c == F_LT || c == F_GT) : (c == F_LE || c == F_GE)));
  bool zero;
  if (::sp->type == SV_INT && (fused || take_charge()))
    zero = (::sp--)->u.number == 0;
  else
    zero = c_branch_when_zero(fused);
  return zero == when_zero;
}

constexpr bool ends_in_semicolon(const char *s) {
  const char *last = s;
  for (; *s; ++s)
    if (*s != ' ') last = s;
  return *last == ';';
}

inline bool fast_bbranch_lt() {
  if (two_ints() && take_charge()) {
    bool taken = ::sp[-1].u.number < ::sp->u.number;
    ::sp -= 2;
    return taken;
  }
  return c_bbranch_lt();
}

inline void fast_loop_cond_local(int a, int b) {
  const svalue *x = fp + a, *y = fp + b;
  if (x->type == SV_INT && y->type == SV_INT && (c_fused_test || take_charge())) {
    c_fused_test = false;
    lpc_int = x->u.number < y->u.number;
  } else {
    c_loop_cond_local(a, b);
  }
}

inline void fast_loop_cond_number(int a, int32_t k) {
  const svalue *x = fp + a;
  if (x->type == SV_INT && (c_fused_test || take_charge())) {
    c_fused_test = false;
    lpc_int = x->u.number < k;
  } else {
    c_loop_cond_number(a, k);
  }
}

inline void fast_loop_incr(int a) {
  svalue *x = fp + a;
  if (x->type == SV_INT && take_charge()) {
    set_int(x, wrapped(static_cast<uint32_t>(x->u.number) + 1u));
    c_fused_test = true;
  } else {
    c_loop_incr(a);
  }
}

inline void fast_void_assign_local(svalue *target) {
  if (::sp->type == SV_INT && target->type == SV_INT && take_charge())
    *target = *::sp--;
  else
    c_void_assign_local(target);
}
inline void push_indexed_lvalue(int reverse) { fast_indexed_lvalue(reverse); }
inline void push_lvalue_range(int flags) { c_lvalue_range(flags); }
inline void f_range(int flags) { c_range(flags); }
inline void f_extract_range(int from_end) { c_extract_range(from_end); }
inline void f_and() { fast_and(); }
inline void f_or() { fast_or(); }
inline void f_xor() { fast_xor(); }
inline void f_lsh() { fast_lsh(); }
inline void f_rsh() { fast_rsh(); }
inline void f_and_eq() { c_compound(F_AND_EQ); }
inline void f_sub_eq() { c_compound(F_SUB_EQ); }
inline void f_or_eq() { c_compound(F_OR_EQ); }
inline void f_xor_eq() { c_compound(F_XOR_EQ); }
inline void f_lsh_eq() { c_compound(F_LSH_EQ); }
inline void f_rsh_eq() { c_compound(F_RSH_EQ); }
inline void f_mult_eq() { c_compound(F_MULT_EQ); }
inline void f_div_eq() { c_compound(F_DIV_EQ); }
inline void f_mod_eq() { c_compound(F_MOD_EQ); }
inline void c_inc() { fast_step(F_INC, 1u, 0); }
inline void c_dec() { fast_step(F_DEC, 0xffffffffu, 0); }
inline void c_pre_inc() { fast_step(F_PRE_INC, 1u, 1); }
inline void c_pre_dec() { fast_step(F_PRE_DEC, 0xffffffffu, 1); }
inline void c_post_inc() { fast_step(F_POST_INC, 1u, 2); }
inline void c_post_dec() { fast_step(F_POST_DEC, 0xffffffffu, 2); }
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

// The operators with a common case inline (above).
#define c_add() lpcc::fast_add()
#define c_subtract() lpcc::fast_subtract()
#define c_multiply() lpcc::fast_multiply()
#define c_eq() lpcc::fast_eq()
#define c_ne() lpcc::fast_ne()
#define c_lt() lpcc::fast_lt()
#define c_le() lpcc::fast_le()
#define c_gt() lpcc::fast_gt()
#define c_ge() lpcc::fast_ge()
#define c_void_assign_local(target) lpcc::fast_void_assign_local(target)
#define c_divide() lpcc::fast_divide()
#define c_mod() lpcc::fast_mod()
#define c_add_eq(void_form) lpcc::fast_add_eq(void_form)
#define c_index() lpcc::fast_index()
#define c_void_assign() lpcc::fast_void_assign()
#define c_next_foreach() lpcc::paid_if(lpcc::c_next_foreach())

// Every goto of the translated text goes through pay_jump (above).  The
// translated text follows this header and nothing else does.
#define goto               \
  if (!lpcc::pay_jump()) { \
  } else                   \
    goto
