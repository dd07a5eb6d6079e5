// Swapping: the program of an idle object, and a program's line-number
// table, written to the swap file and freed, and read back before any use.
// Also reclaim_objects, which clears references to destructed objects out
// of the variables of every object.
#pragma once

#include <string>

#include "interpreter/interpret.h"

struct program;

// Reads ob's program back if it is swapped out.  Call before any use of
// ob->prog; the test is a flag.
inline void swap_in_object(object *ob) {
  if ((ob->flags & O_SWAPPED) && swap_in_hook) swap_in_hook(ob);
}
