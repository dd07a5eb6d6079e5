// The efun handler table `efun_table`, the argument count globals, the
// argument-type errors, and the run-time argument check and dispatch that the
// evaluator and efun pointers use.  The table is generated from
// bytecode/efun_defs.def; the definitions as data are bytecode/efun_defs.h.
//
// The efuns and the interpreter use each other: the evaluator dispatches
// through this table, and the efun bodies work on the interpreter's stack
// and registers and call back into LPC through apply.
#pragma once

#include <string>

#include "bytecode/efun_defs.h"
#include "bytecode/instrs.h"
#include "values/svalue.h"

using efun_handler = void (*)();
// The handler of instruction n is efun_table[n - FIRST_EFUN].
extern const efun_handler efun_table[NUM_EFUN_INSTRUCTIONS];

// Extra arguments made by spreading arrays into a call (expand_varargs).
extern int num_varargs;
// (st_num_arg, the argument count of the efun being executed, and the
// argument errors are declared in values/svalue.h: value-layer efuns use
// them too.)

// ---------------------------------------------------------------------------
// Run-time argument check and dispatch
// ---------------------------------------------------------------------------

// Checks the first `checked` (at most 4) of the `num_arg` arguments on top of
// the stack against instruction instr's masks.  Argument k of n is the value
// n - k slots below the top.
inline void check_efun_args(int instr, int num_arg, int checked) {
  if (checked > 4) checked = 4;
  if (checked > num_arg) checked = num_arg;
  const instr_t &d = instrs[instr];
  svalue *first = sp - (num_arg - 1);
  for (int i = 0; i < checked; i++) {
    if (!(first[i].type & static_cast<unsigned short>(d.type[i])))
      bad_argument(&first[i], static_cast<unsigned short>(d.type[i]), i + 1, instr);
  }
}

// Runs the handler with st_num_arg already set and the arguments checked.
inline void run_efun_handler(int instr) { efun_table[instr - FIRST_EFUN](); }

// Opcodes 114..217: one argument, checked against mask 1.
inline void execute_one_arg_efun(int instr) {
  st_num_arg = 1;
  if (!(sp->type & static_cast<unsigned short>(instrs[instr].type[0])))
    bad_argument(sp, static_cast<unsigned short>(instrs[instr].type[0]), 1, instr);
  run_efun_handler(instr);
}

// Prefixes efun_0_args..efun_3_args: every passed argument is checked.
inline void execute_efun_prefix(int instr, int num_arg) {
  st_num_arg = num_arg;
  check_efun_args(instr, num_arg, num_arg);
  run_efun_handler(instr);
}

// efun_n_args: the count byte plus num_varargs (then reset); only the
// arguments up to the minimum count are checked, the handler checks the rest.
inline void execute_efun_counted(int instr, int count) {
  int num_arg = count + num_varargs;
  num_varargs = 0;
  st_num_arg = num_arg;
  check_efun_args(instr, num_arg, instrs[instr].min_arg);
  run_efun_handler(instr);
}

// How many arguments a call through an efun pointer checks: all of them
// when at most 3 are passed to an efun with a fixed maximum, otherwise the
// first minimum-count ones.
inline int efun_pointer_args_checked(int instr, int num_arg) {
  const instr_t &d = instrs[instr];
  if (d.max_arg != -1 && num_arg <= 3) return num_arg;
  return d.min_arg;
}
