// The run-time support of programs translated to C and compiled into the
// driver: one function per instruction family, doing what the evaluator does
// for that instruction on the same value stack, with the same errors and the
// same charge to the evaluation budget.  The translated code reaches the
// driver only through these (include/lpc_to_c.h maps the names it uses onto
// them), so that an error inside any of them can resume a catch of the
// translated code: each catches the error's unwinding and, when the
// innermost error context is a catch of the function that called it, jumps
// there (catch_here / jump_to_catch); otherwise the unwinding goes on.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "interpreter/errors.h"
#include "lpc_to_c/interface.h"

namespace lpcc {

using c_function = void (*)();

// The catch of a translated function: an error context, where to resume,
// and the native nesting depth it belongs to.
struct error_context_t {
  error_context econ;
  std::jmp_buf context;
  int depth;
  error_context_t *outer;
};

// The register of switches, loop tests and the simul_efun argument count.
extern int lpc_int;
// Set by loop_incr: the loop test that follows is part of the same
// instruction, as in the byte code.
extern bool c_fused_test;

// A value the evaluator keeps in one instruction's operand.
void c_push_number(int32_t n);
void c_push_real(double f);
void c_string(int index);
void c_local(int index);
void c_global(int index);
void c_lvalue(svalue *target);
void c_transfer_local(int index);
void c_aggregate(int n);
void c_aggregate_assoc(int n);
void c_pop_stack();

// Branches: whether to jump.
// Whether the value on top (popped) is zero; `charged`: the comparison
// before it paid for the branch.
bool c_branch_when_zero(int charged);
bool c_bbranch_lt();
bool c_land();
bool c_lor();
bool c_branch_link(int is_or);
void c_loop_cond_local(int a, int b);
void c_loop_cond_number(int a, int32_t k);
void c_loop_incr(int a);
void c_while_dec(int a);

// Operators.
void c_add();
void c_subtract();
void c_multiply();
void c_divide();
void c_mod();
void c_and();
void c_or();
void c_xor();
void c_lsh();
void c_rsh();
void c_not();
void c_negate();
void c_compl();
void c_eq();
void c_ne();
void c_lt();
void c_le();
void c_gt();
void c_ge();
void c_add_eq(int void_form);
// -=, &= and the other compound assignments by instruction number.
void c_compound(int instr);
// inc(x), ++x, x++ and the others by instruction number.
void c_increment(int instr);
void c_assign();
void c_void_assign();
void c_void_assign_local(svalue *target);
void c_index();
void c_rindex();
void c_indexed_lvalue(int reverse);
void c_lvalue_range(int flags);
void c_range(int flags);
void c_extract_range(int from_end);
void c_member(int m);
void c_member_lvalue(int m);
void c_new_class(int index, int empty);
void c_expand_varargs(int depth);
void c_sscanf(int n);
void c_parse_command(int n);

// foreach.
void c_foreach(int flags, int first, int second);
bool c_next_foreach();
void c_exit_foreach();

// Switches.
int c_string_switch(const svalue *v, const string_switch_entry_t *table, int size);
int c_range_switch(int32_t value, const range_switch_entry_t *table, int size);
// The value of an integer or range switch, just popped from the stack.
svalue *c_switch_value(svalue *v);
void c_free_switch_value(svalue *v);

// The charge of a branch instruction when the budget may run out at it.
void c_charge_jump();

// Efuns: the argument check and the call of instruction instr.
void c_check_types(svalue *arg, int types, int position, int instr);
void c_efun(int instr);

// Calls and returns.
void c_call(int f, int n);
void c_call_inherited(int inh, int f, int n);
void c_call_simul_efun(int index, int n);
void c_return();
void c_return_zero();

// Function pointers.
void c_function_constructor(int kind, int index);
void c_functional(int num_arg, int num_bound, c_function body);
void c_anonymous(int num_arg, int num_local, c_function body);

// catch.
void c_prepare_catch(error_context_t *e);
void c_caught_error(error_context_t *e);
void c_end_catch(error_context_t *e);

// time_expression's clock.
void c_usec_clock(int *sec, int *usec);

}  // namespace lpcc
