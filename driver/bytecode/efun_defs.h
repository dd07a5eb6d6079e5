// The efun definitions as data: `predefs` (one record per row of
// efun_defs.def, aliases included) with their compile-time argument type
// lists `efun_arg_types`.  The compiler checks calls against them and the
// instruction table is filled from them; the handlers are in efuns/.
#pragma once

#include <array>

#include "bytecode/instrs.h"
#include "bytecode/types.h"
#include "bytecode/value_types.h"

// One efun definition, in the field order of the compiled-in table.
struct efun_def {
  const char *name;
  unsigned short token;  // instruction; EFUN_ALIAS_BIT until init_num_args clears it
  short min_args;
  short max_args;     // -1: any number
  short ret_type;     // compile-time type code
  short arg_type[4];  // run-time masks of the first four arguments
  short arg_index;    // start of the argument type groups in efun_arg_types
  short Default;      // DEF_NONE, DEF_THIS_OBJECT or the integer supplied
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

// False while the efun still has the shared stand-in handler.
bool efun_has_handler(int instr);

// The handler of every efun, wherever its body lives: each takes st_num_arg
// arguments from the top of the value stack and leaves one result in their
// place (void efuns leave nothing).  The handler table is efuns/efun_table.h.
#define EFUN(name, ...) void f_##name();
#define ALIAS(...)
#include "bytecode/efun_defs.def"
#undef EFUN
#undef ALIAS
