// The efun table: the definitions `predefs` of all efuns with their argument
// type lists `efun_arg_types`, the handler table `efun_table`, the argument
// count globals, the argument-type errors, and the run-time argument check and
// dispatch that the evaluator and efun pointers use.  Everything is generated
// from bytecode/efun_defs.def.
#pragma once

#include <array>
#include <string>

#include "bytecode/instrs.h"
#include "values/svalue.h"

// One efun definition, in the field order of the compiled-in table.
struct efun_def {
  const char *name;
  unsigned short token;  // instruction; EFUN_ALIAS_BIT until init_num_args clears it
  short min_args;
  short max_args;        // -1: any number
  short ret_type;        // compile-time type code
  short arg_type[4];     // run-time masks of the first four arguments
  short arg_index;       // start of the argument type groups in efun_arg_types
  short Default;         // DEF_NONE, DEF_THIS_OBJECT or the integer supplied
};

constexpr int NUM_PREDEFS = 238;
extern std::array<efun_def, NUM_PREDEFS> predefs;

// Flat list of compile-time types: from an efun's arg_index on, one group
// per argument, each ended by 0.
extern const short *const efun_arg_types;
extern const int num_efun_arg_types;

// The compile-time types accepted by argument k (0-based) of an efun: a list
// ended by 0 inside efun_arg_types, or null past the listed arguments.
inline const short *efun_arg_group(const efun_def &d, int k) {
  int listed = d.max_args == -1 ? d.min_args : d.max_args;
  if (k < 0 || k >= listed || d.arg_index < 0) return nullptr;
  const short *p = efun_arg_types + d.arg_index;
  while (k-- > 0)
    while (*p++ != 0) {
    }
  return p;
}

// True for the records that share another efun's instruction (kept apart
// from the alias bit, which init_num_args clears).
bool predef_is_alias(int index);
// Index in predefs of the efun called name, or -1.
int lookup_predef(const char *name);

using efun_handler = void (*)();
// The handler of instruction n is efun_table[n - FIRST_EFUN].
extern const efun_handler efun_table[NUM_EFUN_INSTRUCTIONS];
// False while the efun still has the shared stand-in handler.
bool efun_has_handler(int instr);

// Argument count of the efun being executed, set before its handler runs.
extern int st_num_arg;
// Extra arguments made by spreading arrays into a call (expand_varargs).
extern int num_varargs;

// The handlers: each takes st_num_arg arguments from the top of the value
// stack and leaves one result in their place (void efuns leave nothing).
#define EFUN(name, ...) void f_##name();
#define ALIAS(...)
#include "bytecode/efun_defs.def"
#undef EFUN
#undef ALIAS

// Raises "efun <name> not available yet" for an efun whose module is not
// built; every pending handler comes here.
[[noreturn]] void efun_not_available(int instr);

// "Bad argument %d to %s()\n" with the instruction's name.
[[noreturn]] void bad_arg(int arg, int instr);
// The full argument-type message: the efun (with "()") or operator, the types
// the mask accepts and the value received.
[[noreturn]] void bad_argument(svalue *val, int type, int arg, int instr);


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
