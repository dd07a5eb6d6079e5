// Run-time support of translated programs (see runtime.h).
#include "lpc_to_c/runtime.h"

#include <sys/time.h>

#include <cstring>
#include <vector>

#include "bytecode/instrs.h"
#include "compiler/program.h"
#include "efuns/efun_table.h"
#include "efuns/parse.h"
#include "interpreter/compiled.h"
#include "interpreter/eoperators.h"
#include "interpreter/function.h"
#include "interpreter/interpret.h"
#include "interpreter/sscanf.h"
#include "lpc_to_c/link.h"
#include "values/array.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"

namespace lpcc {

// Runs the instructions of translated programs on the evaluator's own value and control stacks. An
// instruction function typically wraps its body in guarded(), pays with charge() or a variant of
// it, then works on sp directly for plain integers and hands other types to the evaluator's
// operator functions. An error unwinds out of the body as a C++ exception, and guarded() either
// passes it on or jumps to the innermost catch, which c_prepare_catch links in and c_end_catch,
// c_caught_error or a return unlinks. Loop tests leave their outcome in lpc_int, while the
// charging state is shared through compiled_push_run, compiled_compare and c_fused_test.
int lpc_int;
bool c_fused_test;

namespace {

// The innermost catch of translated code.
error_context_t *catch_top;

// Whether the error being unwound resumes a catch of the translated
// function that made the failing call.
bool catch_here() {
  // Both tests are needed: the error must have reached the context of the innermost translated
  // catch, and that catch must belong to the running nesting depth. If it was set further out, the
  // frames in between still have to be unwound, so guarded() rethrows instead of jumping over
  // them.
  return catch_top && current_error_context == &catch_top->econ &&
         catch_top->depth == compiled_depth;
}

// The value 1 makes setjmp return a second time with a nonzero result. The frame that called
// setjmp on this context must still be active.
[[noreturn]] void jump_to_catch() { std::longjmp(catch_top->context, 1); }

// Runs body; an error that the calling translated function catches resumes
// its catch.  The jump leaves only this frame and the translated one.
template <class Body>
inline void guarded(Body &&body) {
  // The jump waits until the handler has ended, because a longjmp out of it would skip the end of
  // the exception's handling. By then the body's own locals have been destroyed by the unwinding.
  bool jump = false;
  try {
    body();
  } catch (const lpc_error_unwind &) {
    if (!catch_here()) throw;
    jump = true;
  }
  if (jump) jump_to_catch();
}

// One instruction's charge.
inline void charge() {
  // Any ordinary instruction ends a run of pushes and cancels a remembered comparison, so both are
  // cleared before the budget is touched. A budget of 1 drops to 0 here and is already exhausted.
  compiled_push_run = 0;
  compiled_compare = 0;
  if (--eval_cost <= 0) eval_cost_exhausted();
}

// The charge of a push.  The byte code makes one instruction of a run of
// pushes of small operands (locals, globals, strings and numbers 0..63),
// up to PUSH_MAX_ITEMS of them.
inline void charge_push(int operand) {
  // Operands outside the range, such as -1 or 64, are charged on their own and do not start a run.
  bool small = operand >= 0 && operand <= static_cast<int>(PUSH_MAX_OPERAND);
  // Three small pushes in a row cost one unit: the first is charged and sets the run to 1, the
  // next two only raise it to 2 and 3. Once the run holds PUSH_MAX_ITEMS, the next push is charged
  // and starts a new run.
  if (small && compiled_push_run > 0 && compiled_push_run < static_cast<int>(PUSH_MAX_ITEMS)) {
    ++compiled_push_run;
    return;
  }
  charge();
  // This has to follow charge(), which resets the run to 0.
  if (small) compiled_push_run = 1;
}

// A comparison instruction's charge, remembered for an if's branch.
inline void charge_compare(int instr) {
  charge();
  // Stored after charge(), which would otherwise clear it again.
  compiled_compare = instr;
}

// Only the integer 0 counts as false; a float 0.0 or an empty string is true. A value that passes
// this test owns nothing, so callers may drop it with a bare --sp.
inline bool is_zero(const svalue *v) { return v->type == SV_INT && v->u.number == 0; }

inline bool both_ints() { return sp->type == SV_INT && sp[-1].type == SV_INT; }

inline void int_result(int32_t n) {
  // The result overwrites the left operand's slot. Nothing is freed, so both operands must be
  // integers.
  --sp;
  set_int(sp, n);
}

// Callers compute in unsigned arithmetic, where overflow is defined, and convert back here:
// 2147483647 + 1 becomes -2147483648.
inline int32_t wrap(uint32_t n) { return static_cast<int32_t>(n); }

void push_copy(svalue *v) {
  check_stack(1);
  // Integers skip the check for a destructed object, which keeps the commonest pushes short.
  if (v->type != SV_INT) check_destructed_svalue(v);
  assign_svalue_no_free(++sp, v);
}

// g counts from the variables of the running program, which may be an inherited part of the
// object: with an offset of 5, global 2 is variables[7].
inline svalue *global_slot(int g) { return &current_object->variables[variable_index_offset + g]; }

void push_lvalue_of(svalue *target) {
  check_stack(1);
  ++sp;
  sp->type = SV_LVALUE;
  sp->subtype = 0;
  sp->u.lvalue = target;
}

// The returns of a function: catches it leaves go first, then everything
// down to the frame's locals, and the frame itself.
void return_from_frame() {
  // A return from inside a catch leaves its FK_CATCH frames on top of the function's frame. The
  // depth test stops the loop from unlinking a catch that belongs to a caller.
  while ((csp->framekind & FK_MASK) == FK_CATCH && catch_top &&
         catch_top->depth == compiled_depth) {
    pop_context(&catch_top->econ);
    catch_top = catch_top->outer;
    pop_control_stack();
    free_svalue(&catch_value);
    catch_value = const0;
  }
  // The result is moved off the stack before the arguments and locals under it are freed, then put
  // where the first of them was. It is not copied, so its reference count stays the same.
  svalue result = *sp--;
  while (sp >= fp) free_svalue(sp--);
  *++sp = result;
  pop_control_stack();
}

}  // namespace

// ------------------------------------------------------------ values
void c_push_number(int32_t n) {
  guarded([&] {
    charge_push(n);
    check_stack(1);
    push_number(n);
  });
}

void c_push_real(double f) {
  guarded([&] {
    charge();
    push_real(static_cast<float>(f));
  });
}

void c_string(int index) {
  guarded([&] {
    charge_push(index);
    check_stack(1);
    push_shared_string(current_prog->strings[index]);
  });
}

void c_local(int index) {
  guarded([&] {
    charge_push(index);
    push_copy(fp + index);
  });
}

void c_global(int index) {
  guarded([&] {
    charge_push(index);
    push_copy(global_slot(index));
  });
}

void c_lvalue(svalue *target) {
  guarded([&] {
    charge();
    push_lvalue_of(target);
  });
}

void c_transfer_local(int index) {
  guarded([&] {
    charge();
    svalue *v = fp + index;
    check_stack(1);
    // The slot was reserved first, so a stack overflow error leaves the local untouched. A
    // destructed object is pushed as 0.
    if (check_destructed_svalue(v)) {
      *++sp = const0;
    } else {
      *++sp = *v;
      // The value was moved without a new reference, so the local is turned into an integer;
      // otherwise return_from_frame would free the same value a second time.
      v->type = SV_INT;
    }
  });
}

void c_aggregate(int count) {
  guarded([&] {
    charge();
    aggregate_instruction(count);
  });
}

void c_aggregate_assoc(int count) {
  guarded([&] {
    charge();
    // num_varargs holds the change in argument count made by expanded arguments. It is reset at
    // once so that the next counted instruction does not add it again.
    int n = count + num_varargs;
    num_varargs = 0;
    mapping *m = load_mapping_from_aggregate(n);
    check_stack(1);
    push_refed_mapping(m);
  });
}

void c_pop_stack() {
  guarded([&] {
    charge();
    pop_stack();
  });
}

// ------------------------------------------------------------ branches
bool c_branch_when_zero(int charged) {
  bool zero = false;
  guarded([&] {
    // When the comparison before it has paid for the branch, nothing is charged here. The tested
    // value is popped whichever way the branch goes.
    if (!charged) charge();
    zero = is_zero(sp);
    if (zero)
      --sp;
    else
      pop_stack();
  });
  return zero;
}

bool c_bbranch_lt() {
  bool taken = false;
  guarded([&] {
    charge();
    if (both_ints()) {
      taken = sp[-1].u.number < sp->u.number;
      sp -= 2;
    } else {
      // op_lt replaces both operands with an integer, so a plain --sp is enough to drop it, while
      // the integer path above removes two slots.
      op_lt();
      taken = sp->u.number != 0;
      --sp;
    }
  });
  return taken;
}

bool c_land() {
  bool jump = false;
  guarded([&] {
    charge();
    // A zero stays on the stack as the result of the whole && when the jump is taken; otherwise
    // the left operand is dropped and the right one supplies the result.
    jump = is_zero(sp);
    if (!jump) pop_stack();
  });
  return jump;
}

bool c_lor() {
  bool jump = false;
  guarded([&] {
    charge();
    // The mirror image of c_land: a true left operand stays as the result of ||, and a false one
    // is the integer 0, which needs no freeing.
    jump = !is_zero(sp);
    if (!jump) --sp;
  });
  return jump;
}

bool c_branch_link(int is_or) { return is_or ? c_lor() : c_land(); }

void c_loop_cond_local(int a, int b) {
  guarded([&] {
    // c_loop_incr has already paid for this test, so the flag is consumed instead of charging. On
    // the first entry into a loop the flag is unset and the test pays for itself.
    if (c_fused_test)
      c_fused_test = false;
    else
      charge();
    svalue *x = fp + a, *y = fp + b;
    if (x->type == SV_INT && y->type == SV_INT)
      lpc_int = x->u.number < y->u.number;
    else
      lpc_int = loop_less_than(x, y);
  });
}

void c_loop_cond_number(int a, int32_t k) {
  guarded([&] {
    if (c_fused_test)
      c_fused_test = false;
    else
      charge();
    // The constant is an integer, so a float variable is compared with it as a float. Other types
    // raise an error and leave lpc_int unchanged.
    svalue *x = fp + a;
    if (x->type == SV_INT)
      lpc_int = x->u.number < k;
    else if (x->type == SV_FLOAT)
      lpc_int = x->u.real < static_cast<float>(k);
    else
      error("Right side of < is a number, left side is not.\n");
  });
}

void c_loop_incr(int a) {
  guarded([&] {
    charge();
    svalue *x = fp + a;
    if (x->type == SV_INT)
      set_int(x, wrap(static_cast<uint32_t>(x->u.number) + 1u));
    else if (x->type == SV_FLOAT)
      x->u.real += 1.0f;
    else
      error("++ of non-numeric argument\n");
    // Set last, so a failed increment does not give the next loop test a free pass.
    c_fused_test = true;
  });
}

void c_while_dec(int a) {
  guarded([&] {
    charge();
    svalue *x = fp + a;
    if (x->type == SV_INT) {
      // The loop tests the value before the decrement: 1 gives lpc_int 1 and leaves 0, and the
      // next test gives 0 and leaves -1.
      lpc_int = x->u.number;
      set_int(x, wrap(static_cast<uint32_t>(x->u.number) - 1u));
    } else if (x->type == SV_FLOAT) {
      lpc_int = float_to_int(x->u.real);
      x->u.real -= 1.0f;
    } else {
      error("-- of non-numeric argument\n");
    }
  });
}

// ------------------------------------------------------------ operators
#define LPCC_INT_OP(NAME, EXPR, SLOW, CHARGE) \
  void NAME() {                               \
    guarded([&] {                             \
      CHARGE;                                 \
      if (both_ints()) {                      \
        int32_t a = sp[-1].u.number;          \
        int32_t b = sp->u.number;             \
        (void)a;                              \
        (void)b;                              \
        int_result(EXPR);                     \
      } else {                                \
        SLOW;                                 \
      }                                       \
    });                                       \
  }
// For two integers these operators work in place, with a as the left operand and b as the right
// one on top. Addition, subtraction, multiplication and left shift wrap to 32 bits, and shift
// counts use their low five bits, so a shift by 33 shifts by 1. Any other pair of types goes to
// the evaluator's operator function. Comparisons are charged through charge_compare so that their
// instruction number is remembered.
LPCC_INT_OP(c_add, wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)), op_add(), charge())
LPCC_INT_OP(c_subtract, wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)), op_subtract(),
            charge())
LPCC_INT_OP(c_multiply, wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)), op_multiply(),
            charge())
LPCC_INT_OP(c_and, a &b, op_and(), charge())
LPCC_INT_OP(c_or, a | b, op_bitwise(F_OR), charge())
LPCC_INT_OP(c_xor, a ^ b, op_bitwise(F_XOR), charge())
LPCC_INT_OP(c_lsh, wrap(static_cast<uint32_t>(a) << (b & 31)), op_bitwise(F_LSH), charge())
LPCC_INT_OP(c_rsh, a >> (b & 31), op_bitwise(F_RSH), charge())
LPCC_INT_OP(c_eq, a == b, op_eq(), charge_compare(F_EQ))
LPCC_INT_OP(c_ne, a != b, op_ne(), charge_compare(F_NE))
LPCC_INT_OP(c_lt, a < b, op_lt(), charge_compare(F_LT))
LPCC_INT_OP(c_le, a <= b, op_le(), charge_compare(F_LE))
LPCC_INT_OP(c_gt, a > b, op_gt(), charge_compare(F_GT))
LPCC_INT_OP(c_ge, a >= b, op_ge(), charge_compare(F_GE))
#undef LPCC_INT_OP

// Division by 0 and -1 take the operator functions' errors and wrapping.
void c_divide() {
  guarded([&] {
    charge();
    // Adding 1 unsigned maps -1 to 0 and 0 to 1, so a single comparison rejects both divisors,
    // while 2 gives 3 and passes. Division by 0 and the lowest integer divided by -1 would be
    // undefined in C++.
    if (both_ints() && static_cast<uint32_t>(sp->u.number) + 1u > 1u)
      int_result(sp[-1].u.number / sp->u.number);
    else
      op_divide();
  });
}

void c_mod() {
  guarded([&] {
    charge();
    // The same divisor test as in c_divide: the remainder of the lowest integer by -1 is undefined
    // too, even though its mathematical value is 0.
    if (both_ints() && static_cast<uint32_t>(sp->u.number) + 1u > 1u)
      int_result(sp[-1].u.number % sp->u.number);
    else
      op_mod();
  });
}

void c_not() {
  guarded([&] {
    charge();
    if (is_zero(sp)) {
      set_int(sp, 1);
    } else {
      // A true value may own a string, array or other reference, so it is freed before 0 takes its
      // slot; the integer 0 above is overwritten in place.
      pop_stack();
      push_number(0);
    }
  });
}

void c_negate() {
  guarded([&] {
    charge();
    op_negate();
  });
}

void c_compl() {
  guarded([&] {
    charge();
    if (sp->type != SV_INT) error("Bad argument to ~\n");
    set_int(sp, ~sp->u.number);
  });
}

void c_add_eq(int void_form) {
  guarded([&] {
    charge();
    op_add_eq(void_form != 0);
  });
}

void c_compound(int instr) {
  guarded([&] {
    charge();
    op_compound_assign(instr);
  });
}

void c_increment(int instr) {
  guarded([&] {
    charge();
    op_increment(instr);
  });
}

void c_assign() {
  guarded([&] {
    charge();
    // The lvalue lies on top with the assigned value beneath it. Only the lvalue is removed,
    // because the value remains as the result of the assignment expression.
    svalue *target = sp->u.lvalue;
    --sp;
    if (target->type & (SV_LVALUE_BYTE | SV_LVALUE_RANGE))
      assign_through_special(target, sp);
    else
      assign_svalue(target, sp);
  });
}

void c_void_assign() {
  guarded([&] {
    charge();
    svalue *target = sp->u.lvalue;
    --sp;
    // An invalid value means there is nothing to store: it is dropped and the target keeps its old
    // contents.
    if (sp->type == SV_INVALID) {
      --sp;
    } else if (target->type & (SV_LVALUE_BYTE | SV_LVALUE_RANGE)) {
      // A character or range of a larger value has no slot of its own to move into, so the value
      // is stored through the helper and then freed from the stack.
      assign_through_special(target, sp);
      pop_stack();
    } else {
      // Nobody uses the result, so the value is moved from the stack into the target without
      // touching its reference count. The old contents must be freed before they are overwritten.
      free_svalue(target);
      *target = *sp--;
    }
  });
}

void c_void_assign_local(svalue *target) {
  guarded([&] {
    charge();
    if (sp->type == SV_INVALID) {
      --sp;
    } else {
      // Moves the value as c_void_assign does. The target comes as a direct pointer, so there is
      // no lvalue to pop and no byte or range case.
      free_svalue(target);
      *target = *sp--;
    }
  });
}

void c_index() {
  guarded([&] {
    charge();
    op_index(false);
  });
}

void c_rindex() {
  guarded([&] {
    charge();
    op_index(true);
  });
}

void c_indexed_lvalue(int reverse) {
  guarded([&] {
    charge();
    push_indexed_lvalue(reverse);
  });
}

void c_lvalue_range(int flags) {
  guarded([&] {
    charge();
    push_lvalue_range(flags);
  });
}

void c_range(int flags) {
  guarded([&] {
    charge();
    op_range((flags & 0x10) != 0, (flags & 0x01) != 0);
  });
}

void c_extract_range(int from_end) {
  guarded([&] {
    charge();
    op_open_range(from_end != 0);
  });
}

void c_member(int m) {
  guarded([&] {
    charge();
    op_member(m, false);
  });
}

void c_member_lvalue(int m) {
  guarded([&] {
    charge();
    op_member(m, true);
  });
}

void c_new_class(int index, int empty) {
  guarded([&] {
    charge();
    class_value *c = allocate_class(&current_prog->classes[index], empty ? 0 : 1);
    check_stack(1);
    push_refed_class(c);
  });
}

void c_expand_varargs(int depth) {
  guarded([&] {
    charge();
    expand_varargs(static_cast<unsigned>(depth));
  });
}

void c_sscanf(int n) {
  guarded([&] {
    charge();
    sscanf_instruction(n);
  });
}

namespace {

// The byte code after the parse_command of n variables running in the
// current function, whose assignments name the receiving variables a %p
// reads its preposition list from: known when the function holds one such
// instruction, else null.
const unsigned char *parse_command_after(int n) {
  const unsigned char *code = original_code(current_prog);
  // Without byte code, or when the innermost frame is not that of a function, there is nothing to
  // search.
  if (!code || (csp->framekind & FK_MASK) != FK_FUNCTION) return nullptr;
  program *prog = current_prog;
  unsigned start =
      prog->function_defs[find_func_entry(prog, csp->target.index).def.def_index].address;
  // The function's code is taken to end at the nearest start of another function after its own, or
  // at the end of the program. With functions at 0, 40 and 90, the one at 40 is searched from 40
  // to 90.
  unsigned end = prog->code_size;
  for (int i = 0; i < prog->num_function_defs; ++i) {
    unsigned a = prog->function_defs[i].address;
    if (a > start && a < end) end = a;
  }
  // Two matching instructions with the same n could not be told apart, so a position is returned
  // only for exactly one match.
  int found = 0;
  unsigned after = 0;
  walk_instructions(code, start, end, [&](unsigned pc) {
    if (code[pc] == F_PARSE_COMMAND && code[pc + 1] == n) {
      ++found;
      // Skips the opcode and its one-byte operand.
      after = pc + 2;
    }
    return true;
  });
  return found == 1 ? code + after : nullptr;
}

}  // namespace

void c_parse_command(int n) {
  guarded([&] {
    charge();
    parse_command_instruction(n, parse_command_after(n));
  });
}

// ------------------------------------------------------------ foreach
void c_foreach(int flags, int first, int second) {
  guarded([&] {
    charge();
    // One variable is named by the last operand, two by the last two.
    int one = (flags & FOREACH_MAPPING) ? first : second;
    // With FOREACH_MAPPING the left flag describes the key, named by first; without it the same
    // flag describes the single variable, which is named by second.
    svalue *key_target = (flags & FOREACH_LEFT_GLOBAL) ? global_slot(one) : fp + one;
    svalue *value_target = nullptr;
    if (flags & FOREACH_MAPPING)
      value_target = (flags & FOREACH_RIGHT_GLOBAL) ? global_slot(second) : fp + second;
    foreach_begin(static_cast<unsigned>(flags), key_target, value_target);
  });
}

bool c_next_foreach() {
  bool again = true;
  guarded([&] {
    charge();
    again = foreach_step();
  });
  return again;
}

void c_exit_foreach() {
  guarded([&] {
    charge();
    foreach_exit();
  });
}

// ------------------------------------------------------------ switches
int c_string_switch(const svalue *v, const string_switch_entry_t *table, int size) {
  // -1 means no entry was chosen. It is also what the number 0 gives, which is accepted in place
  // of a string without a lookup.
  int found = -1;
  guarded([&] {
    charge();
    if (v->type == SV_STRING)
      found = c_string_switch_lookup(v, table, size);
    else if (v->type != SV_INT || v->u.number != 0)
      bad_argument(sp, SV_STRING, 1, F_SWITCH);
  });
  return found;
}

int c_range_switch(int32_t value, const range_switch_entry_t *table, int size) {
  // Neither charged nor guarded here; c_switch_value charges for the switch and checks the type.
  return c_range_switch_lookup(value, table, size);
}

svalue *c_switch_value(svalue *v) {
  guarded([&] {
    charge();
    if (v->type != SV_INT) {
      ++sp;  // back on the stack, for the error's unwinding to free
      bad_argument(sp, SV_INT, 1, F_SWITCH);
    }
  });
  return v;
}

void c_free_switch_value(svalue *v) {
  // c_string_switch raises an error for anything but a string or 0, so a string is the one kind of
  // value that needs freeing.
  if (v->type == SV_STRING) free_string_svalue(v);
}

void c_charge_jump() {
  guarded([&] { charge(); });
}

// ------------------------------------------------------------ efuns
void c_check_types(svalue *arg, int types, int position, int instr) {
  // types is a mask of accepted type bits. The usual case returns here without a charge, which
  // c_efun makes for the whole call.
  if (arg->type & static_cast<unsigned short>(types)) return;
  // The byte code checks the arguments its call form checks (the others
  // are the efun's own to check): all of up to three passed to an efun
  // with a maximum, else those up to the minimum count.
  int nargs = static_cast<int>(sp - arg) + position;
  int checked = is_one_arg_efun(instr) ? 1 : efun_pointer_args_checked(instr, nargs);
  if (position > checked) return;
  guarded([&] { bad_argument(arg, static_cast<unsigned short>(types), position, instr); });
}

void c_efun(int instr) {
  guarded([&] {
    charge();
    // With no arguments the result needs a new slot; otherwise it can take the place of an
    // argument.
    if (st_num_arg == 0) check_stack(1);
    run_efun_handler(instr);
  });
}

// ------------------------------------------------------------ calls
void c_call(int f, int n) {
  guarded([&] {
    charge();
    int count = n + num_varargs;
    num_varargs = 0;
    // The index is resolved in the whole object's program, not in the program being run, so f is
    // first shifted by where the running program's functions begin.
    int i = function_index_offset + f;
    program *prog = current_object->prog;
    if (prog->function_flags[i] & FUNC_UNDEFINED)
      error("Undefined function: %s\n", function_name(prog, i));
    // A function given exactly its arguments is entered as the evaluator's
    // local calls enter it.
    const unsigned char *code = eval_shortcuts ? enter_resolved_function(prog, i, count) : nullptr;
    if (code) {
      pc = code;
    } else {
      push_control_stack(FK_FUNCTION);
      // The argument count is handed to setup_new_frame through this field, so it must be set
      // before that call.
      csp->num_local_variables = count;
      caller_type = CALLER_LOCAL;
      current_prog = prog;
      setup_new_frame(i);
    }
    enter_function_code();
  });
}

void c_call_inherited(int inh, int f, int n) {
  guarded([&] {
    charge();
    int count = n + num_varargs;
    num_varargs = 0;
    // Read before current_prog changes, since inh numbers the inherits of the calling program. f
    // indexes the inherited program directly.
    const inherit *ih = &current_prog->inherits[inh];
    program *start = ih->prog;
    if (start->function_flags[f] & FUNC_UNDEFINED)
      error("Undefined function: %s\n", function_name(start, f));
    push_control_stack(FK_FUNCTION);
    csp->num_local_variables = count;
    caller_type = CALLER_LOCAL;
    current_prog = start;
    // Offsets add up through nested inheritance: a caller at function offset 10 with an inherit at
    // 4 runs the called function at 14. The variable offset moves in the same way, so global_slot
    // finds the inherited program's own variables.
    function_index_offset += ih->function_index_offset;
    variable_index_offset += ih->variable_index_offset;
    setup_inherited_frame(f);
    enter_function_code();
  });
}

void c_call_simul_efun(int index, int n) {
  guarded([&] {
    charge();
    call_simul_efun(index, n);
  });
}

void c_return() {
  guarded([&] {
    charge();
    return_from_frame();
  });
}

void c_return_zero() {
  guarded([&] {
    charge();
    // The zero has to be on the stack first, because return_from_frame takes the top value as the
    // result.
    push_number(0);
    return_from_frame();
  });
}

// ------------------------------------------------------------ function pointers
void c_function_constructor(int kind, int index) {
  guarded([&] {
    charge();
    funp *f;
    switch (static_cast<unsigned>(kind) & FP_MASK) {
      case FP_LOCAL:
        f = make_lfun_funp(index, sp);
        break;
      case FP_EFUN:
        f = make_efun_funp(index, sp);
        break;
      case FP_SIMUL:
        f = make_simul_funp(index, sp);
        break;
      // These two kinds carry a translated body and are built by c_functional and c_anonymous
      // instead.
      case FP_FUNCTIONAL:
      case FP_ANONYMOUS:
        fatal("Wrong constructor called for LPC->C functional.\n");
      default:
        fatal("Tried to make unknown type of function pointer.\n");
    }
    set_funp(sp, f);
  });
}

// Whether a body may be bound to another object comes from the byte code's
// constructor of it (see link_jump_table); unknown, it may not.
void c_functional(int num_arg, int num_bound, c_function body) {
  (void)num_bound;  // the bound arguments are the array (or 0) on top
  guarded([&] {
    charge();
    bool not_bindable;
    uint32_t at = compiled_body_number(current_prog, body, &not_bindable);
    // The body is recorded by its number in the program rather than by its native address. The
    // slot on top holds the bound arguments and is then overwritten with the new pointer.
    funp *f = make_functional_funp(num_arg, 0, static_cast<int>(at), sp, not_bindable);
    set_funp(sp, f);
  });
}

void c_anonymous(int num_arg, int num_local, c_function body) {
  guarded([&] {
    charge();
    bool not_bindable;
    uint32_t at = compiled_body_number(current_prog, body, &not_bindable);
    // There are no bound arguments, so null is passed and the result takes a new stack slot.
    funp *f = make_functional_funp(num_arg, num_local, static_cast<int>(at), nullptr, not_bindable);
    check_stack(1);
    push_refed_funp(f);
  });
}

// ------------------------------------------------------------ catch
void c_prepare_catch(error_context_t *e) {
  guarded([&] {
    charge();
    // The catch is linked in only after its context was saved, so the error raised on failure goes
    // to a handler further out.
    if (!save_context(&e->econ)) {
      too_deep_error = 1;  // the catches further out must not take it either
      error("Can't catch too deep recursion error.\n");
    }
    // The depth and the link to the outer catch are what catch_here and return_from_frame use to
    // tell whose catch this is.
    e->depth = compiled_depth;
    e->outer = catch_top;
    catch_top = e;
    push_control_stack(FK_CATCH);
    free_svalue(&catch_value);
    catch_value = const1;
  });
}

void c_caught_error(error_context_t *e) {
  guarded([&] {
    // The jump may have cut off a run of pushes, which must not make the next push free.
    compiled_push_run = 0;
    // The catch is unlinked first, so an error raised from here on cannot jump back into it.
    catch_top = e->outer;
    restore_context(&e->econ);
    check_stack(1);
    *++sp = catch_value;
    // The error value was moved to the stack, where it is the result of the catch. Overwriting the
    // global without freeing it keeps that reference valid.
    catch_value = const1;
    pop_context(&e->econ);
    // These two errors must not be stopped by a catch. They are raised again once the context is
    // popped, so they travel outwards.
    if (max_eval_error) error("Can't catch eval cost too big error.\n");
    if (too_deep_error) error("Can't catch too deep recursion error.\n");
  });
}

void c_end_catch(error_context_t *e) {
  guarded([&] {
    charge();
    free_svalue(&catch_value);
    catch_value = const0;
    pop_control_stack();
    // A catch whose body finished without an error yields 0.
    push_number(0);
    catch_top = e->outer;
    pop_context(&e->econ);
  });
}

void c_usec_clock(int *sec, int *usec) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  *sec = static_cast<int>(tv.tv_sec);
  *usec = static_cast<int>(tv.tv_usec);
}

}  // namespace lpcc
