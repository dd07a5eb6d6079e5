// Entry points of the general efuns that belong to no other module.
#include "efuns/efun_table.h"
#include "base/debug.h"
#include "values/svalue.h"

// Writes the text and a newline to the debug log.
void f_debug_message() {
  debug_message("%s\n", sp->u.string);
  pop_stack();
}
