// The efun handler table, generated from bytecode/efun_defs.def, the
// argument counts and the argument-type errors.
#include "efuns/efun_table.h"

#include "base/error.h"
#include "efuns/sprintf.h"
#include "values/array.h"

int st_num_arg;
int num_varargs;

const efun_handler efun_table[NUM_EFUN_INSTRUCTIONS] = {
// Every row names a handler that exists: a row in any other state does
// not compile.
#define EFUN_HANDLER_REAL(name, instr) f_##name
#define EFUN(name, NAME, instr, mn, mx, ret, m1, m2, m3, m4, types, def, state) \
  EFUN_HANDLER_##state(name, instr),
#define ALIAS(...)
#include "bytecode/efun_defs.def"
#undef EFUN
#undef ALIAS
#undef EFUN_HANDLER_REAL
};

void bad_arg(int arg, int instr) { error("Bad argument %d to %s()\n", arg, get_f_name(instr)); }

void bad_argument(svalue *val, int type, int arg, int instr) {
  std::string msg = "Expected: ";
  bool first = true;
  for (int bit = SV_INT, k = 0; bit <= SV_CLASS; bit <<= 1, k++) {
    if (!(type & bit)) continue;
    if (!first) msg += " or ";
    msg += type_names[k];
    first = false;
  }
  msg += " Got: ";
  svalue_to_string(val, msg, 0, 0, 0);
  msg += ".\n";
  error("Bad argument %d to %s%s\n%s", arg, get_f_name(instr),
        instr > LAST_BASE_INSTRUCTION ? "()" : "", msg.c_str());
}
