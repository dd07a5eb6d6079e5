// The run-time meaning of LPC's operators on every value type: arithmetic,
// bitwise, comparisons, indexing and member access, ranges, assignment
// through the lvalue forms, compound assignment and increments.  The
// evaluator handles the int cases inline and calls these for the rest.
// Binary operators find the left operand below the right one and leave one
// result; compound assignments find the right-hand side below an lvalue.
#pragma once

#include <cstdint>

struct svalue;
struct class_value;
struct class_def;

void op_add();
void op_subtract();
void op_multiply();
void op_divide();
void op_mod();
void op_and();
// `|`, `^`, `<<`, `>>` by instruction number.
void op_bitwise(int instr);
void op_negate();

void op_eq();
void op_ne();
void op_lt();
void op_le();
void op_gt();
void op_ge();
// loop_cond_local's comparison of two locals (destructed objects in them
// become 0 first).
bool loop_less_than(svalue *a, svalue *b);

// The container is on top with the index below it.
void op_index(bool from_end);
// The class value (or an lvalue of one) is on top.
void op_member(int m, bool lvalue);
// Start, end, then the value on top.
void op_range(bool start_from_end, bool end_from_end);
// Start, then the value on top.
void op_open_range(bool from_end);

// Stores `value` through a character or range lvalue target.
void assign_through_special(svalue *target, svalue *value);
void op_add_eq(bool void_form);
// -=, *=, /=, %=, &=, |=, ^=, <<=, >>= by instruction number.
void op_compound_assign(int instr);
// inc(x), dec(x), ++x, x++, --x, x-- by instruction number.
void op_increment(int instr);

// Truncates toward zero; out-of-range values saturate, NaN gives 0.
int32_t float_to_int(float f);
// A class value of the declaration's size (count 1); with from_stack the
// members are taken from the value stack (the last member on top, all
// popped), else every member is the integer 0.
class_value *allocate_class(const class_def *decl, int from_stack);
